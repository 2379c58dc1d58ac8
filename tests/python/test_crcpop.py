# SPDX-License-Identifier: BSD-3-Clause
"""The Python module crcpop against Debian's python3-crc32c, int.bit_count and a bitwise CRC.

Run with pytest, the build's python/ folder on PYTHONPATH (tests/CMakeLists.txt does)."""

import array
import mmap
import os
import random
import re
import subprocess
import sys
import threading
import warnings
from pathlib import Path
from typing import Any, Callable

import crc32c as debian
import pytest

import crcpop

ROOT = Path(__file__).resolve().parents[2]
RNG = random.Random(31)
BLOCK = RNG.randbytes(70000)
SIZES = list(range(0, 130)) + [255, 256, 257, 1023, 1024, 4095, 4096, 4097, 65535, 65536, 65537, 69999]


def bitwise_crc32c(data: bytes, crc: int = 0) -> int:
    """Castagnoli, reflected, one bit at a time."""
    crc ^= 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def gf2_multiply(a: int, b: int) -> int:
    """a times b modulo the CRC-32C polynomial, both reflected (bit 31 is x^0)."""
    product = 0
    for i in range(32):
        if b & (0x80000000 >> i):
            product ^= a
        a = (a >> 1) ^ (0x82F63B78 if a & 1 else 0)
    return product


def gf2_zeros(crc: int, n: int) -> int:
    """The CRC-32C continued over n zero bytes: the register times x^(8n), by squaring."""
    register, power = crc ^ 0xFFFFFFFF, 0x80000000 >> 8  # x^8
    while n:
        if n & 1:
            register = gf2_multiply(register, power)
        power = gf2_multiply(power, power)
        n >>= 1
    return register ^ 0xFFFFFFFF


def test_crc32c_agrees_with_python3_crc32c_at_every_size_and_offset() -> None:
    for n in SIZES:
        offset = n % 13
        piece = BLOCK[offset:offset + n]
        value = RNG.getrandbits(32)
        assert crcpop.crc32c(piece) == debian.crc32c(piece), n
        assert crcpop.crc32c(piece, value) == debian.crc32c(piece, value), n
    assert crcpop.crc32c(b"123456789") == bitwise_crc32c(b"123456789") == 0xE3069283


def test_crc32c_takes_its_arguments_as_python3_crc32c_does_and_by_keyword() -> None:
    head = crcpop.crc32c(b"1234")
    assert crcpop.crc32c(b"56789", head) == 0xE3069283
    assert crcpop.crc32c(data=b"56789", value=head) == 0xE3069283
    assert crcpop.crc32c(b"56789", value=head) == 0xE3069283
    # Any int is a value, taken modulo 2**32, as python3-crc32c takes it.
    for value in (-1, -(2**40) + 7, 2**32, 2**32 + 5, 2**70 + 3):
        assert crcpop.crc32c(b"abc", value) == debian.crc32c(b"abc", value), value
    with pytest.warns(DeprecationWarning):
        assert crcpop.crc32(b"123456789") == 0xE3069283
    refused: tuple[Callable[[], int], ...] = (
        lambda: crcpop.crc32c(),  # type: ignore[call-arg]
        lambda: crcpop.crc32c(b"a", 0, 1),  # type: ignore[call-arg]
        lambda: crcpop.crc32c(b"a", crc=0),  # type: ignore[call-arg]
        lambda: crcpop.crc32c(b"a", 0, value=0),  # type: ignore[misc]
        lambda: crcpop.crc32c(b"a", 1.0),  # type: ignore[arg-type]
        lambda: crcpop.crc32c("text"))  # type: ignore[arg-type]
    for call in refused:
        with pytest.raises(TypeError):
            call()


def test_every_buffer_kind_is_read_in_place() -> None:
    data = BLOCK[:5000]
    want_crc, want_bits = debian.crc32c(data), int.from_bytes(data, "little").bit_count()
    with mmap.mmap(-1, len(data)) as mapped:
        mapped.write(data)
        words = array.array("I")
        words.frombytes(data)
        kinds: tuple[Any, ...] = (data, bytearray(data), memoryview(data), memoryview(BLOCK)[:5000], mapped,
                                  array.array("B", data), words, memoryview(data).cast("H"))
        for kind in kinds:
            assert crcpop.crc32c(kind) == want_crc, type(kind)
            assert crcpop.popcount(kind) == want_bits, type(kind)


def test_a_buffer_that_is_not_contiguous_is_refused_clearly() -> None:
    strided = memoryview(BLOCK)[::2]
    transposed = memoryview(BLOCK[:64]).cast("B", (8, 8))[::2]
    for view in (strided, transposed):
        calls: tuple[Callable[[Any], int], ...] = (crcpop.crc32c, crcpop.popcount)
        for call in calls:
            with pytest.raises(BufferError, match="not one contiguous range"):
                call(view)


def test_popcount_agrees_with_int_bit_count() -> None:
    for n in SIZES + [69999]:
        piece = BLOCK[n % 7:n % 7 + n]
        assert crcpop.popcount(piece) == int.from_bytes(piece, "little").bit_count(), n
    assert crcpop.popcount(b"\xff" * 100000) == 800000
    assert crcpop.popcount(data=b"\x01\x03") == 3


def test_combine_and_zeros_agree_with_the_whole() -> None:
    for split in (0, 1, 63, 64, 1000, 4096, 69999):
        a, b = BLOCK[:split], BLOCK[split:]
        assert crcpop.crc32c_combine(debian.crc32c(a), debian.crc32c(b), len(b)) == debian.crc32c(BLOCK)
    for n in (0, 1, 7, 64, 1000, 65536):
        crc = debian.crc32c(BLOCK[:100])
        assert crcpop.crc32c_zeros(crc, n) == debian.crc32c(bytes(n), crc), n
    assert crcpop.crc32c_zeros(value=0, n=3) == debian.crc32c(bytes(3))
    # Runs too long to hold, against the register times x^(8n) mod P computed here.
    for n in (5, 1000, 2**40 + 3, 2**63 + 1):
        crc = RNG.getrandbits(32)
        assert crcpop.crc32c_zeros(crc, n) == gf2_zeros(crc, n), n
    assert gf2_zeros(0x1234, 1000) == debian.crc32c(bytes(1000), 0x1234)
    bad_values: tuple[Callable[[], int], ...] = (
        lambda: crcpop.crc32c_combine(-1, 0, 0), lambda: crcpop.crc32c_combine(0, 2**32, 0),
        lambda: crcpop.crc32c_combine(0, 0, -1), lambda: crcpop.crc32c_zeros(0, 2**64))
    for bad in bad_values:
        with pytest.raises(ValueError):
            bad()


def test_kernels_and_constants() -> None:
    for n in (0, 64, 1 << 20, 2**64 - 1):
        assert re.fullmatch(r"crc32c_\w+", crcpop.crc32c_kernel(n))
        assert re.fullmatch(r"popcount_\w+", crcpop.popcount_kernel(n))
    assert isinstance(crcpop.hardware_based, bool)
    assert crcpop.big_endian == (sys.byteorder == "big")
    # The one version, from the project's CMakeLists.txt.
    version = re.search(r"project\(crcpop VERSION (\S+)", (ROOT / "CMakeLists.txt").read_text())
    assert version is not None and crcpop.__version__ == version.group(1)


def test_a_forced_kernel_is_the_one_reported() -> None:
    env = dict(os.environ, CRCPOP_CRC32C_KERNEL="crc32c_slicing_by_8_const")
    code = ("import crcpop; "
            "print(crcpop.crc32c_kernel(1 << 20), crcpop.hardware_based, crcpop.crc32c(b'123456789'))")
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         check=True).stdout
    assert out.split() == ["crc32c_slicing_by_8_const", "False", str(0xE3069283)]


def test_many_threads_get_exact_results() -> None:
    buffers = [RNG.randbytes(1 << 20) for _ in range(4)] + [BLOCK[:100], BLOCK[:5000]]
    want = [(debian.crc32c(b), int.from_bytes(b, "little").bit_count()) for b in buffers]
    wrong: list[str] = []

    def work(seed: int) -> None:
        order = random.Random(seed)
        for _ in range(40):
            i = order.randrange(len(buffers))
            got = (crcpop.crc32c(buffers[i]), crcpop.popcount(buffers[i]))
            if got != want[i]:
                wrong.append(f"thread {seed}, buffer {i}: {got} != {want[i]}")

    threads = [threading.Thread(target=work, args=(seed,)) for seed in range(8)]
    with warnings.catch_warnings():
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert not wrong
