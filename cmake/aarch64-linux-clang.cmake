# SPDX-License-Identifier: BSD-3-Clause
# Cross build for 64-bit Arm Linux with clang over Debian's arm64 cross packages:
# libc6-dev-arm64-cross and libstdc++-12-dev-arm64-cross (headers and libraries under
# /usr/aarch64-linux-gnu, GCC 12's libstdc++) and binutils-aarch64-linux-gnu (linker, archiver,
# objdump). Debian's g++-aarch64-linux-gnu would do too, but it cannot be installed beside
# g++-multilib, which the 32-bit x86 build needs.
#
# clang finds GCC's cross installation (/usr/lib/gcc-cross/aarch64-linux-gnu/12) by the target
# triple alone and links with aarch64-linux-gnu-ld from it: no --gcc-toolchain and no -fuse-ld.
# The sysroot is given to the compiler only. Given to the linker, it would prefix the absolute
# paths in the sysroot's own libc.so script and the link would fail; without it at compile
# time, the host's /usr/include and /usr/local/include would be searched after the target's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CRCPOP_CROSS_TRIPLE aarch64-linux-gnu)
set(CRCPOP_CROSS_ROOT /usr/aarch64-linux-gnu)

find_program(CRCPOP_CLANG NAMES clang-14 clang REQUIRED)
find_program(CRCPOP_CLANGXX NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_C_COMPILER ${CRCPOP_CLANG})
set(CMAKE_CXX_COMPILER ${CRCPOP_CLANGXX})
set(CMAKE_C_COMPILER_TARGET ${CRCPOP_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${CRCPOP_CROSS_TRIPLE})
set(CMAKE_SYSROOT_COMPILE ${CRCPOP_CROSS_ROOT})

# The cross binutils, for archives, the static library's partial link (CMAKE_LINKER) and the
# machine-code check.
foreach(tool ar ranlib nm objdump objcopy strip readelf size)
  string(TOUPPER ${tool} upper)
  find_program(CMAKE_${upper} ${CRCPOP_CROSS_TRIPLE}-${tool} REQUIRED)
endforeach()
find_program(CMAKE_LINKER ${CRCPOP_CROSS_TRIPLE}-ld REQUIRED)

# Libraries and headers from the target's tree only: the host's x86-64 GoogleTest and the
# like would otherwise be found first.
set(CMAKE_FIND_ROOT_PATH ${CRCPOP_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and gtest_discover_tests run the target's programs under QEMU's user mode. The
# processor model comes from the environment (QEMU_CPU=neoverse-n1, QEMU_CPU=max,sve=off, ...);
# without it QEMU emulates its "max" model.
find_program(CRCPOP_QEMU_AARCH64 qemu-aarch64)
if(CRCPOP_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CRCPOP_QEMU_AARCH64} -L ${CRCPOP_CROSS_ROOT})
endif()
