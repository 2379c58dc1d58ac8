// A readable window of memory whose neighbouring pages fault on any access, so that a kernel
// reading one byte past what it may touch crashes the test instead of passing silently.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t guarded_window_size = 65536;

// The window's first byte; it is page-aligned, and the page before it and the page after its
// last byte are inaccessible. Mapped once and kept for the whole test run.
std::uint8_t* guarded_window();
