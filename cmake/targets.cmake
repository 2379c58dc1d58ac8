# SPDX-License-Identifier: BSD-3-Clause
# Instruction-set targets. Our kernels' are declared once, in their tables' rows, from which
# cmake/kernels.cmake makes the call (the peers' make it themselves):
#
#   crcpop_target(NAME crc32c_fused IN crcpop_served_kernels
#                 EXTENSIONS sse42 avx avx2 pclmulqdq vpclmulqdq
#                 SOURCES crc32c_fused.cpp ENTRIES crcpop::crc32c_fused crcpop::crc32c_fused_update)
#
# compiles SOURCES (added to the object library or program IN) for those extensions and nothing
# else, and records the target for the two that must agree with it: the catalogue, whose entries
# take `.needs = targets::crc32c_fused` from the generated header kernel/targets.h, and the
# machine-code check, which reads kernel_targets.json (per target: its extensions, its object
# files and its ENTRIES, the functions through which other code may enter it) and holds every
# function of those objects to that declaration. Code of another program may join a declared
# target, e.g. a test of a kernel's internal steps:
#
#   crcpop_target_sources(crc32c_fused IN crcpop_tests SOURCES probe.cpp ENTRIES probe_function)
#
# EXTENSIONS are cpu::Extension's enumerators of the build's instruction set; each maps to its
# compiler flag and the name users know it by (cpu::extension_name, which the machine-code check
# holds the catalogue's needs to). On Arm each is a -march suffix, and a target's suffixes join
# into one -march=armv8-a+... after the baseline's: clang 14's arm_acle.h and arm_sve.h offer
# their intrinsics only under the feature macros that -march sets, so a target is its files'
# flags, never a function attribute.

set(_crcpop_x86_extension_table
  # enumerator       flag                 name
  sse3               -msse3               SSE3
  ssse3              -mssse3              SSSE3
  sse41              -msse4.1             SSE4.1
  sse42              -msse4.2             SSE4.2
  popcnt             -mpopcnt             POPCNT
  pclmulqdq          -mpclmul             PCLMULQDQ
  avx                -mavx                AVX
  avx2               -mavx2               AVX2
  bmi1               -mbmi                BMI1
  bmi2               -mbmi2               BMI2
  lzcnt              -mlzcnt              LZCNT
  vpclmulqdq         -mvpclmulqdq         VPCLMULQDQ
  avx512f            -mavx512f            AVX-512F
  avx512bw           -mavx512bw           AVX-512BW
  avx512vl           -mavx512vl           AVX-512VL
  avx512vpopcntdq    -mavx512vpopcntdq    AVX-512VPOPCNTDQ)

# PMULL (64-bit polynomial multiply) is the AES extension's, and needs +aes; SHA3 is EOR3, BCAX,
# RAX1 and XAR. Advanced SIMD is the baseline and never a target's.
set(_crcpop_arm_extension_table
  # enumerator       suffix               name
  crc32              +crc                 CRC32
  pmull              +aes                 PMULL
  sha3               +sha3                SHA3
  sve                +sve                 SVE
  sve2               +sve2                SVE2)
set(_crcpop_extension_table ${_crcpop_${CRCPOP_ARCH}_extension_table})

# The flags and names of a list of extensions, in the list's order.
function(_crcpop_extensions extensions flags_out names_out)
  set(flags "")
  set(names "")
  foreach(extension IN LISTS extensions)
    list(FIND _crcpop_extension_table ${extension} at)
    math(EXPR column "${at} % 3")
    if(at LESS 0 OR NOT column EQUAL 0)
      message(FATAL_ERROR "crcpop_target: unknown extension '${extension}'")
    endif()
    math(EXPR flag_at "${at} + 1")
    math(EXPR name_at "${at} + 2")
    list(GET _crcpop_extension_table ${flag_at} flag)
    list(GET _crcpop_extension_table ${name_at} name)
    list(APPEND flags ${flag})
    list(APPEND names ${name})
  endforeach()
  if(CRCPOP_ARCH STREQUAL "arm")
    list(JOIN flags "" suffixes)
    set(flags -march=armv8-a${suffixes})
  endif()
  set(${flags_out} "${flags}" PARENT_SCOPE)
  set(${names_out} "${names}" PARENT_SCOPE)
endfunction()

# Adds the sources to `in`, compiled for the target's flags, and records their objects and entries.
function(_crcpop_target_join name in sources entries)
  get_property(flags GLOBAL PROPERTY CRCPOP_TARGET_${name}_FLAGS)
  target_sources(${in} PRIVATE ${sources})
  get_target_property(in_dir ${in} SOURCE_DIR)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(SOURCE ${path} TARGET_DIRECTORY ${in} APPEND PROPERTY COMPILE_OPTIONS ${flags})
    # The object CMake makes of it is named after the source file.
    get_filename_component(file ${source} NAME)
    string(REPLACE "." "\\." pattern "/${file}.o(bj)?$")
    set_property(GLOBAL APPEND PROPERTY CRCPOP_TARGET_${name}_OBJECTS
      "$<FILTER:$<TARGET_OBJECTS:${in}>,INCLUDE,${pattern}>")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY CRCPOP_TARGET_${name}_ENTRIES ${entries})
endfunction()

function(crcpop_target)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;IN" "EXTENSIONS;SOURCES;ENTRIES")
  if(NOT arg_NAME OR NOT arg_IN OR NOT arg_EXTENSIONS OR NOT arg_SOURCES OR NOT arg_ENTRIES)
    message(FATAL_ERROR "crcpop_target: NAME, IN, EXTENSIONS, SOURCES and ENTRIES are all needed")
  endif()
  get_property(known GLOBAL PROPERTY CRCPOP_TARGETS)
  if(arg_NAME IN_LIST known)
    message(FATAL_ERROR "crcpop_target: '${arg_NAME}' is declared twice")
  endif()
  _crcpop_extensions("${arg_EXTENSIONS}" flags names)
  set_property(GLOBAL APPEND PROPERTY CRCPOP_TARGETS ${arg_NAME})
  set_property(GLOBAL PROPERTY CRCPOP_TARGET_${arg_NAME}_EXTENSIONS ${arg_EXTENSIONS})
  set_property(GLOBAL PROPERTY CRCPOP_TARGET_${arg_NAME}_FLAGS ${flags})
  set_property(GLOBAL PROPERTY CRCPOP_TARGET_${arg_NAME}_NAMES ${names})
  _crcpop_target_join(${arg_NAME} ${arg_IN} "${arg_SOURCES}" "${arg_ENTRIES}")
endfunction()

function(crcpop_target_sources name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "IN" "SOURCES;ENTRIES")
  get_property(known GLOBAL PROPERTY CRCPOP_TARGETS)
  if(NOT name IN_LIST known)
    message(FATAL_ERROR "crcpop_target_sources: no target '${name}' is declared")
  endif()
  if(NOT arg_IN OR NOT arg_SOURCES OR NOT arg_ENTRIES)
    message(FATAL_ERROR "crcpop_target_sources: IN, SOURCES and ENTRIES are all needed")
  endif()
  _crcpop_target_join(${name} ${arg_IN} "${arg_SOURCES}" "${arg_ENTRIES}")
endfunction()

# Writes kernel/targets.h (at once, and only when it changes) and kernel_targets.json (when the
# build is generated), from every target declared so far.
function(crcpop_write_targets header json)
  get_property(names GLOBAL PROPERTY CRCPOP_TARGETS)
  set(constants "")
  set(rows "")
  set(separator "")
  foreach(name IN LISTS names)
    get_property(extensions GLOBAL PROPERTY CRCPOP_TARGET_${name}_EXTENSIONS)
    get_property(shown GLOBAL PROPERTY CRCPOP_TARGET_${name}_NAMES)
    get_property(objects GLOBAL PROPERTY CRCPOP_TARGET_${name}_OBJECTS)
    get_property(entries GLOBAL PROPERTY CRCPOP_TARGET_${name}_ENTRIES)
    list(TRANSFORM extensions PREPEND "cpu::Extension::")
    list(JOIN extensions ", " set)
    string(APPEND constants "inline constexpr cpu::ExtensionSet ${name} = cpu::set_of(${set});\n")
    list(JOIN shown "\", \"" shown_text)
    list(JOIN entries "\", \"" entries_text)
    # Each source's object, an empty match dropped.
    set(objects_text "$<JOIN:$<FILTER:${objects},EXCLUDE,^$>,\"$<COMMA> \">")
    string(APPEND rows "${separator}\n  \"${name}\": {\"extensions\": [\"${shown_text}\"],"
      " \"entries\": [\"${entries_text}\"],\n    \"objects\": [\"${objects_text}\"]}")
    set(separator ",")
  endforeach()
  # The declared baseline targets (cmake/kernels.cmake) need nothing.
  get_property(baseline GLOBAL PROPERTY CRCPOP_BASELINE_TARGETS)
  foreach(name IN LISTS baseline)
    string(APPEND constants "inline constexpr cpu::ExtensionSet ${name} = 0;\n")
  endforeach()
  file(CONFIGURE OUTPUT ${header} CONTENT
"// Generated by CMake from the crcpop_target declarations (cmake/targets.cmake): the extensions
// each instruction-set target's code is compiled for, as the catalogue's entries need them.
#pragma once

#include \"cpu/features.h\"

namespace crcpop::targets {

${constants}
}  // namespace crcpop::targets
")
  file(GENERATE OUTPUT ${json} CONTENT "{\"architecture\": \"${CRCPOP_ARCH}\", \"targets\": {${rows}\n}}\n")
endfunction()
