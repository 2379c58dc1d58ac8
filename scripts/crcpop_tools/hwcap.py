# SPDX-License-Identifier: BSD-3-Clause
"""Where Linux reports each 64-bit Arm extension, by the names the catalogue gives them
(cpu::extension_name on Arm), and the reading of hwcap_probe's words into what may run.

The bits are those of Linux's arch/arm64/include/uapi/asm/hwcap.h, written here apart from the
C++ decoder. Linux sets a bit only where user code may use the feature, so what is reported is
what may run: there is no operating-system state to read beside it.
"""
import re
from collections.abc import Mapping

# Name -> (word, bit), in the catalogue's order of the extensions.
BITS = {
    "ASIMD": ("hwcap", 1), "CRC32": ("hwcap", 7), "PMULL": ("hwcap", 4), "SHA3": ("hwcap", 17),
    "SVE": ("hwcap", 22), "SVE2": ("hwcap2", 1),
}
EXTENSIONS = tuple(BITS)


def parse_words(text: str) -> dict[str, int]:
    """{"hwcap": ..., "hwcap2": ...} of hwcap_probe's `words` line. Raises ValueError on any
    other text."""
    m = re.fullmatch(r"hwcap ([0-9a-f]{16}) hwcap2 ([0-9a-f]{16})\n", text)
    if not m:
        raise ValueError("unexpected probe output %r" % text)
    return {"hwcap": int(m.group(1), 16), "hwcap2": int(m.group(2), 16)}


def decode(words: Mapping[str, int]) -> set[str]:
    """The extensions the words report, which are the ones that may run."""
    return {name for name, (word, bit) in BITS.items() if words[word] >> bit & 1}
