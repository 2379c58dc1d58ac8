// SPDX-License-Identifier: BSD-3-Clause
// A readable window of memory whose neighbouring pages fault on any access, so that a kernel
// reading one byte past what it may touch crashes the test instead of passing silently.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t guarded_window_size = 65536;

// The window's first byte; it is page-aligned, and the page before it and the page after its
// last byte are inaccessible. Mapped once and kept for the whole test run. Window 1 is a second
// one, for a copy's destination.
std::uint8_t* guarded_window(int which = 0);

// Makes window `which` read-only (or readable and writable again), so that any store to it faults.
void guard_against_writes(int which, bool read_only);
