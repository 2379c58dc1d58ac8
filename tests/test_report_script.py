#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Checks scripts/report.py, the reader behind the Wine and QEMU checks, on small fixtures.

report_all.txt is a whole report of a processor with SSSE3, SSE4.2 and POPCNT, and
report_none.txt one of a processor with none of them, both laid out by hand; the cycle counts
are made up, the results are the real ones of the sample buffer.
"""
import contextlib
import io
import os
import unittest

import report

HERE = os.path.dirname(os.path.abspath(__file__))

SSSE3, SSE42, POPCNT = 1 << 9, 1 << 20, 1 << 23
ALL = SSSE3 | SSE42 | POPCNT


def fixture(name: str) -> str:
    with open(os.path.join(HERE, "fixtures", name), encoding="ascii", newline="") as f:
        return f.read()


def replace_once(text: str, old: str, new: str) -> str:
    assert text.count(old) == 1, old
    return text.replace(old, new)


class Shape(unittest.TestCase):
    def test_fixtures_have_the_shape_of_their_bits(self) -> None:
        report.check_shape(fixture("report_all.txt"), ALL)
        report.check_shape(fixture("report_none.txt"), 0)

    def test_bits_other_than_the_three_change_nothing(self) -> None:
        report.check_shape(fixture("report_all.txt"), 0xFFFFFFFF)
        report.check_shape(fixture("report_none.txt"), ~ALL & 0xFFFFFFFF)
        # The hypervisor bit, which every QEMU model sets, and SSE3.
        report.check_shape(fixture("report_none.txt"), 0x80000001)

    def test_each_bit_is_checked_on_its_own(self) -> None:
        for bits in (ALL & ~SSSE3, ALL & ~SSE42, ALL & ~POPCNT):
            with self.assertRaises(report.ReportError, msg=hex(bits)):
                report.check_shape(fixture("report_all.txt"), bits)
        for bits in (SSSE3, SSE42, POPCNT):
            with self.assertRaises(report.ReportError, msg=hex(bits)):
                report.check_shape(fixture("report_none.txt"), bits)

    def test_mixed_bits(self) -> None:
        # No POPCNT but SSSE3: the POPCNT message, then the SSSE3 row right under it.
        text = fixture("report_all.txt")
        lines = text.split("\n")
        first = next(i for i, line in enumerate(lines) if line.startswith("HardwarePelrix")) - 1
        lines[first:first + 3] = [report.MESSAGES[POPCNT]]
        mixed = "\n".join(lines)
        report.check_shape(mixed, SSSE3 | SSE42)
        with self.assertRaises(report.ReportError):
            report.check_shape(mixed, ALL)

    def test_empty_line_of_the_crc_section_belongs_to_the_instruction_rows(self) -> None:
        # The CRC32 message comes right after the table rows, not after an empty line.
        text = fixture("report_none.txt")
        moved = replace_once(text, "CRC32 instruction is not supported on this processor\n\n\n",
                             "\nCRC32 instruction is not supported on this processor\n\n")
        with self.assertRaises(report.ReportError):
            report.check_shape(moved, 0)

    def test_a_missing_or_reordered_row_is_found(self) -> None:
        text = fixture("report_all.txt")
        lines = text.split("\n")
        tavinor = next(i for i, line in enumerate(lines) if line.startswith("Tavinor"))
        swapped = list(lines)
        swapped[tavinor], swapped[tavinor + 1] = swapped[tavinor + 1], swapped[tavinor]
        with self.assertRaisesRegex(report.ReportError, "Tavinor"):
            report.check_shape("\n".join(swapped), ALL)
        without = lines[:tavinor] + lines[tavinor + 1:]
        with self.assertRaises(report.ReportError):
            report.check_shape("\n".join(without), ALL)

    def test_a_missing_last_line_end_is_found(self) -> None:
        with self.assertRaises(report.ReportError):
            report.check_shape(fixture("report_all.txt")[:-1], ALL)


class Results(unittest.TestCase):
    def test_sections_show_one_result_per_column(self) -> None:
        crc, popcount = report.section_results(fixture("report_all.txt"))
        assert crc is not None
        self.assertEqual(crc[0], 0xF0C40CA9)
        self.assertEqual(popcount, (0x3D5, 0x100A, 0x4012, 0xFF15, 0x3FC82, 0xFFE8A, 0x40032A))
        self.assertEqual(report.section_results(fixture("report_none.txt")), [crc, popcount])

    def test_one_wrong_result_in_one_row_is_found(self) -> None:
        text = fixture("report_all.txt")
        line = next(line for line in text.split("\n") if line.startswith("HardwarePelrix"))
        wrong = replace_once(text, line, line.replace("[   3fc82]", "[   3fc83]"))
        with self.assertRaisesRegex(report.ReportError, "HardwarePelrix"):
            report.section_results(wrong)

    def test_skeleton_ignores_cycles_only(self) -> None:
        text = fixture("report_all.txt")
        line = next(line for line in text.split("\n") if line.startswith("Ostrevane"))
        slower = replace_once(text, line, "Ostrevane" + line[9:].replace(" 1770 [", "99999 [", 1))
        self.assertNotEqual(slower, text)
        self.assertEqual(report.skeleton(slower), report.skeleton(text))
        wrong = replace_once(text, line, line.replace("f0c40ca9", "f0c40ca8"))
        self.assertNotEqual(report.skeleton(wrong), report.skeleton(text))

    def test_wide_and_negative_counts_still_parse(self) -> None:
        # A count of 10^8 cycles or more widens its cell; 2^31 or more prints negative.
        row = "%-15s" % "Ostrevane" + "".join("%8d [%8x]" % (c, 0xAB) for c in
                                              (1, 123456789, -5, 7, 8, 9, 10))
        parsed = report.parse_row(row)
        assert parsed is not None
        label, cells = parsed
        self.assertEqual(label, "Ostrevane")
        self.assertEqual([c for c, _ in cells], [1, 123456789, -5, 7, 8, 9, 10])
        with self.assertRaises(report.ReportError):
            report.parse_row(row[:-1])


class WindowsLineEnds(unittest.TestCase):
    def test_crlf_output_reads_as_the_linux_report(self) -> None:
        text = fixture("report_all.txt")
        data = text.replace("\n", "\r\n").encode("ascii")
        self.assertEqual(report.crlf_text(data), text)

    def test_any_other_line_end_is_found(self) -> None:
        data = fixture("report_none.txt").replace("\n", "\r\n").encode("ascii")
        faults = {
            "a bare LF": data.replace(b"Tavinor", b"\nTavinor", 1),
            "a doubled CR": data.replace(b"\r\n", b"\r\r\n", 1),
            "a lone CR": data.replace(b"Tavinor", b"\rTavinor", 1),
            "no line end at the end": data + b"PSHUFB",
            "LF alone at the end": data[:-2] + b"\n",
        }
        for name, bad in faults.items():
            with self.assertRaises(report.ReportError, msg=name):
                report.crlf_text(bad)


class Coverage(unittest.TestCase):
    EDX_SSE2 = 1 << 26

    def words(self) -> list[tuple[int, int]]:
        out = [(self.EDX_SSE2, 0x80000000)]  # SSE2 and nothing newer
        for a in (0, SSSE3):
            for b in (0, SSE42):
                for c in (0, POPCNT):
                    out.append((self.EDX_SSE2, 0x80000001 | a | b | c))
        return out

    def test_eight_combinations_and_a_plain_sse2_processor(self) -> None:
        report.check_coverage(self.words())

    def test_a_missing_combination_is_named(self) -> None:
        words = [w for w in self.words() if w[1] & (SSSE3 | SSE42 | POPCNT) != SSE42]
        with self.assertRaisesRegex(report.ReportError, "-SSSE3 SSE4.2 -POPCNT"):
            report.check_coverage(words)

    def test_sse3_is_newer_than_sse2(self) -> None:
        words = [w if w[1] != 0x80000000 else (self.EDX_SSE2, 0x80000001) for w in self.words()]
        with self.assertRaisesRegex(report.ReportError, "SSE2 and nothing newer"):
            report.check_coverage(words)


class CommandLine(unittest.TestCase):
    def parse(self, *argv: str) -> tuple[int, str]:
        """(exit status, standard output and error) of main on the command line argv."""
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
            with self.assertRaises(SystemExit) as e:
                report.main(argv)
        return int(e.exception.code or 0), out.getvalue()

    def test_help_names_each_command_and_does_nothing_else(self) -> None:
        status, text = self.parse("--help")
        self.assertEqual(status, 0)
        for command in ("repeat", "windows", "models"):
            self.assertIn(command, text)
        for command in ("repeat", "windows", "models"):
            with self.subTest(command):
                self.assertEqual(self.parse(command, "--help")[0], 0)

    def test_an_incomplete_command_line_is_refused(self) -> None:
        for argv in ((), ("repeat",), ("repeat", "a", "b"), ("windows", "linux"), ("models", "q", "p", "b"),
                     ("report",)):
            with self.subTest(argv=argv):
                self.assertEqual(self.parse(*argv)[0], 2)


if __name__ == "__main__":
    unittest.main()
