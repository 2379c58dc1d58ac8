// SPDX-License-Identifier: BSD-3-Clause
// The intrinsics header for code compiled for AVX-512, included before any other header that
// brings it in. GCC 12's 512-bit casts and extracts (_mm512_castsi512_si256 and its kin) pass an
// _mm256_undefined_* value, which its -Wuninitialized (or, where the use is not certain,
// -Wmaybe-uninitialized) reports at every use; the report points into the header's own lines,
// so both are silenced for those lines alone.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // GCC's alone; Clang knows no such warning
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
