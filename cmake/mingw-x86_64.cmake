# SPDX-License-Identifier: BSD-3-Clause
# Cross build for 64-bit Windows with the MinGW-w64 toolchain. The posix thread model: GCC 12's
# win32 model has no std::thread (the library's tests use it); linked with -static the
# winpthreads runtime goes into the program, which then imports only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the programs under Debian's wine64 in the prefix WINEPREFIX names; that prefix must
# be a 64-bit one (WINEARCH=win64 when it is created).
find_program(CRCPOP_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(CRCPOP_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CRCPOP_WINE64})
endif()
