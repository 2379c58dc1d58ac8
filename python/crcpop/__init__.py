# SPDX-License-Identifier: BSD-3-Clause
"""CRC-32C and population count by libcrcpop, the fastest exact kernel this processor runs.

Every function takes any object with the buffer protocol (bytes, bytearray, memoryview, mmap,
array, ...) and reads its memory in place; a buffer that is not one contiguous range is refused
with BufferError. Calls on 64 KiB or more let other threads run meanwhile.

A drop-in for python3-crc32c: ``import crcpop as crc32c``.
"""

# The compiled module has no types of its own: crcpop/__init__.pyi gives them to the package's users.
from crcpop._crcpop import (  # type: ignore[import]  # noqa: F401
    __version__, big_endian, crc32, crc32c, crc32c_combine, crc32c_kernel, crc32c_zeros, hardware_based,
    popcount, popcount_kernel)

__all__ = ["big_endian", "crc32", "crc32c", "crc32c_combine", "crc32c_kernel", "crc32c_zeros",
           "hardware_based", "popcount", "popcount_kernel"]
