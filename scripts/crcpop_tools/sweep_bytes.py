# SPDX-License-Identifier: BSD-3-Clause
"""The bytes crcpop-sweep times kernels on, for the tests that work out its results: splitmix64's
outputs from the sweep's seed, each 64-bit word little-endian, from the buffer's first byte."""
import struct

SEED = 0x5EEDC4C3B0B1E5C1
_GAMMA = 0x9E3779B97F4A7C15
_MASK = (1 << 64) - 1


def words(count: int, seed: int = SEED) -> list[int]:
    """The first `count` outputs of splitmix64 from `seed`."""
    out, state = [], seed
    for _ in range(count):
        state = (state + _GAMMA) & _MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & _MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & _MASK
        out.append(z ^ (z >> 31))
    return out


def buffer_bytes(n: int, seed: int = SEED) -> bytes:
    """The first n bytes of the sweep's buffer."""
    count = (n + 7) // 8
    return struct.pack("<%dQ" % count, *words(count, seed))[:n]
