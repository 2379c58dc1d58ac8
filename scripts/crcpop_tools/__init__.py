# SPDX-License-Identifier: BSD-3-Clause
"""What the project's Python tools share: Markdown tables, sizes, running programs, reading
crcpop-sweep's JSON and its buffer's bytes, where CPUID and Linux's HWCAP words report each
extension, and judging runs under QEMU's processor models.

scripts/ holds this package; a script there finds it beside itself, and the tools in bench/ and
tests/ find it on PYTHONPATH, which every caller sets (CTest, scripts/test.sh, bench/run.sh).
"""
