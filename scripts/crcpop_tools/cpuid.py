# SPDX-License-Identifier: BSD-3-Clause
"""Where CPUID reports each extension, by the names the catalogue gives them
(cpu::extension_name), and the reading of cpuid_probe's words into what may run.

The words are named as cpuid_probe prints them: leaf1_ecx is CPUID leaf 1's ECX, leaf7_ebx
leaf 7 (subleaf 0)'s EBX, ext1_ecx leaf 0x80000001's ECX, and so on.
"""
import re
from collections.abc import Mapping

# Name -> (word, bit), in the catalogue's order of the extensions.
BITS = {
    "SSE2": ("leaf1_edx", 26), "SSE3": ("leaf1_ecx", 0), "SSSE3": ("leaf1_ecx", 9),
    "SSE4.1": ("leaf1_ecx", 19), "SSE4.2": ("leaf1_ecx", 20), "POPCNT": ("leaf1_ecx", 23),
    "PCLMULQDQ": ("leaf1_ecx", 1), "AVX": ("leaf1_ecx", 28), "AVX2": ("leaf7_ebx", 5),
    "BMI1": ("leaf7_ebx", 3), "BMI2": ("leaf7_ebx", 8), "LZCNT": ("ext1_ecx", 5),
    "VPCLMULQDQ": ("leaf7_ecx", 10), "AVX-512F": ("leaf7_ebx", 16), "AVX-512BW": ("leaf7_ebx", 30),
    "AVX-512VL": ("leaf7_ebx", 31), "AVX-512VPOPCNTDQ": ("leaf7_ecx", 14),
}
EXTENSIONS = tuple(BITS)
# The extensions whose registers the OS must save: YMM state (XCR0 bits 1 and 2), and the
# AVX-512 ones ZMM and mask state as well (XCR0 bits 5 to 7).
YMM_STATE = {"AVX", "AVX2", "VPCLMULQDQ"}
ZMM_STATE = {"AVX-512F", "AVX-512BW", "AVX-512VL", "AVX-512VPOPCNTDQ"}


def mask(name: str, word: str) -> int:
    """The bit of extension `name` as a mask of `word`; fails when CPUID reports it elsewhere."""
    where, bit = BITS[name]
    if where != word:
        raise ValueError("%s is reported in %s, not %s" % (name, where, word))
    return 1 << bit


def parse_words(text: str) -> dict[str, int]:
    """The words of cpuid_probe's `words` line: {name: value}, with xcr0 0 where it printed '-'
    (no OSXSAVE, so XGETBV was not run). Raises ValueError on any other text."""
    m = re.fullmatch(r"((?:\w+ [0-9a-f]{8} )+)xcr0 ([0-9a-f]{8}|-)\n", text)
    if not m:
        raise ValueError("unexpected probe output %r" % text)
    fields = m.group(1).split()
    words = {fields[i]: int(fields[i + 1], 16) for i in range(0, len(fields), 2)}
    words["xcr0"] = 0 if m.group(2) == "-" else int(m.group(2), 16)
    return words


def decode(words: Mapping[str, int]) -> tuple[set[str], set[str], bool]:
    """(reported, usable, osxsave) from the probe's words: the extensions CPUID reports, those
    of them the OS has enabled the register state of as well, and whether OSXSAVE is set. A leaf
    beyond the highest one CPUID gives reports nothing, whatever its words hold."""
    w = dict(words)
    if w["max"] < 1:
        w["leaf1_ecx"] = w["leaf1_edx"] = 0
    if w["max"] < 7:
        w["leaf7_ebx"] = w["leaf7_ecx"] = 0
    if (w["ext"] >> 16) != 0x8000 or w["ext"] < 0x80000001:
        w["ext1_ecx"] = w["ext1_edx"] = 0
    reported = {name for name, (word, bit) in BITS.items() if w[word] >> bit & 1}
    osxsave = bool(w["leaf1_ecx"] >> 27 & 1)
    xcr0 = w["xcr0"] if osxsave else 0
    usable = reported - YMM_STATE - ZMM_STATE
    if xcr0 & 0x6 == 0x6:
        usable |= reported & YMM_STATE
        if xcr0 & 0xE0 == 0xE0:
            usable |= reported & ZMM_STATE
    return reported, usable, osxsave
