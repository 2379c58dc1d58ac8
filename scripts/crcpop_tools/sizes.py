# SPDX-License-Identifier: BSD-3-Clause
"""Sizes in bytes as the tools print them (16 KiB) and as crcpop-sweep's --sizes reads them
(64..64M)."""

_UNITS = (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10))
_SUFFIXES = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}


def fmt_size(n: int) -> str:
    """'64 B', '16 KiB', '64 MiB': the largest unit that divides n exactly, else bytes."""
    for unit, scale in _UNITS:
        if n >= scale and n % scale == 0:
            return "%d %s" % (n // scale, unit)
    return "%d B" % n


def parse_sizes(text: str) -> list[int]:
    """The sizes of a --sizes list as crcpop-sweep reads it: comma-separated, each with an
    optional K, M or G (powers of 1024); A..B is A, 2A, 4A, ... up to B."""
    def number(word: str) -> int:
        scale = _SUFFIXES.get(word[-1:].upper(), 1)
        return int(word[:-1] if scale > 1 else word) * scale

    sizes = []
    for item in text.split(","):
        if ".." in item:
            low, high = (number(w) for w in item.split(".."))
            while low <= high:
                sizes.append(low)
                low *= 2
        else:
            sizes.append(number(item))
    return sizes
