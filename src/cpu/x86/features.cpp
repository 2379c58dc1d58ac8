// SPDX-License-Identifier: BSD-3-Clause
#include "cpu/features.h"

namespace crcpop::cpu {

const char* extension_name(Extension e) {
    switch (e) {
        case Extension::sse2: return "SSE2";
        case Extension::sse3: return "SSE3";
        case Extension::ssse3: return "SSSE3";
        case Extension::sse41: return "SSE4.1";
        case Extension::sse42: return "SSE4.2";
        case Extension::popcnt: return "POPCNT";
        case Extension::pclmulqdq: return "PCLMULQDQ";
        case Extension::avx: return "AVX";
        case Extension::avx2: return "AVX2";
        case Extension::bmi1: return "BMI1";
        case Extension::bmi2: return "BMI2";
        case Extension::lzcnt: return "LZCNT";
        case Extension::vpclmulqdq: return "VPCLMULQDQ";
        case Extension::avx512f: return "AVX-512F";
        case Extension::avx512bw: return "AVX-512BW";
        case Extension::avx512vl: return "AVX-512VL";
        case Extension::avx512vpopcntdq: return "AVX-512VPOPCNTDQ";
        case Extension::count: break;
    }
    return "?";
}

}  // namespace crcpop::cpu
