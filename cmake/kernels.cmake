# SPDX-License-Identifier: BSD-3-Clause
# Our kernels, each declared once, in the tables the catalogue compiles
# (src/catalogue/portable_kernels.def, src/catalogue/<arch>/kernels.def):
#
#   CRCPOP_TARGET(popcount_hw64, "popcnt", "popcount/x86/popcount_hw64.cpp")
#   CRCPOP_KERNEL(popcount_hw64_unrolled, 64bit, popcount, popcount_hw64, wide, served, popcount_fast,
#       .method = "...", .blocks = {...})
#
# A target row names the source files (from src/) compiled for one set of extensions ("" for
# the baseline). A kernel row gives, in this order: the kernel's name, where it builds (all, or
# 64bit: 64-bit builds only), its operation, its target, its forms (plain: K; update: K and
# K_update; wide: K and K_wide; copy: the copy K), whether the library may serve it (served or
# unserved), its family, and the rest of its catalogue entry. From these the build follows here:
# a target is compiled where one of its kernels builds, into the library that serves one of its
# kernels (crcpop_served_kernels), or else crcpop_read_kernels for the read ceiling, or else
# crcpop_unserved_kernels; its kernels' forms are its entries for the machine-code check. The
# catalogue makes their entries of the same rows (src/catalogue/declared_kernels.h).

set(CRCPOP_KERNEL_TABLES ${PROJECT_SOURCE_DIR}/src/catalogue/portable_kernels.def
  ${PROJECT_SOURCE_DIR}/src/catalogue/${CRCPOP_ARCH}/kernels.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CRCPOP_KERNEL_TABLES})

set(_crcpop_kernel_fields "([a-z0-9_]+),[ \n]*([a-z0-9_]+),[ \n]*([a-z0-9_]+),[ \n]*([a-z0-9_]+),[ \n]*([a-z0-9_]+),[ \n]*([a-z0-9_]+),[ \n]*([a-z0-9_]+)")
set(_crcpop_target_fields "([a-z0-9_]+),[ \n]*\"([a-z0-9_ ]*)\",[ \n]*\"([^\"]+)\"")

# Reads the tables once: the targets in their order, and per target the kernels that build here.
function(_crcpop_read_kernel_tables)
  set(targets "")
  foreach(table IN LISTS CRCPOP_KERNEL_TABLES)
    file(READ ${table} text)
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX MATCHALL "CRCPOP_TARGET\\([^)]*\\)" rows "${text}")
    foreach(row IN LISTS rows)
      if(NOT row MATCHES "^CRCPOP_TARGET\\(${_crcpop_target_fields}\\)$")
        message(FATAL_ERROR "${table}: cannot read ${row}")
      endif()
      set(name ${CMAKE_MATCH_1})
      separate_arguments(extensions UNIX_COMMAND "${CMAKE_MATCH_2}")
      separate_arguments(sources UNIX_COMMAND "${CMAKE_MATCH_3}")
      if(name IN_LIST targets)
        message(FATAL_ERROR "${table}: target ${name} is declared twice")
      endif()
      list(APPEND targets ${name})
      set_property(GLOBAL PROPERTY CRCPOP_DECLARED_${name}_EXTENSIONS "${extensions}")
      set_property(GLOBAL PROPERTY CRCPOP_DECLARED_${name}_SOURCES "${sources}")
    endforeach()
    string(REGEX MATCHALL "CRCPOP_KERNEL\\(${_crcpop_kernel_fields}" rows "${text}")
    foreach(row IN LISTS rows)
      string(REGEX MATCH "CRCPOP_KERNEL\\(${_crcpop_kernel_fields}" row "${row}")
      set(id ${CMAKE_MATCH_1})
      set(where ${CMAKE_MATCH_2})
      set(op ${CMAKE_MATCH_3})
      set(target ${CMAKE_MATCH_4})
      set(forms ${CMAKE_MATCH_5})
      set(served ${CMAKE_MATCH_6})
      if(NOT target IN_LIST targets)
        message(FATAL_ERROR "${table}: kernel ${id} names no declared target '${target}'")
      endif()
      if(NOT where MATCHES "^(all|64bit)$" OR NOT forms MATCHES "^(plain|update|wide|copy)$"
         OR NOT served MATCHES "^(served|unserved)$")
        message(FATAL_ERROR "${table}: kernel ${id}: where, forms or served is none of the known words")
      endif()
      if(where STREQUAL "64bit" AND NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
        continue()
      endif()
      set(entries crcpop::${id})
      if(forms STREQUAL "update")
        list(APPEND entries crcpop::${id}_update)
      elseif(forms STREQUAL "wide")
        list(APPEND entries crcpop::${id}_wide)
      endif()
      set_property(GLOBAL APPEND PROPERTY CRCPOP_DECLARED_${target}_ENTRIES ${entries})
      set_property(GLOBAL APPEND PROPERTY CRCPOP_DECLARED_${target}_SERVED ${served})
      set_property(GLOBAL APPEND PROPERTY CRCPOP_DECLARED_${target}_OPS ${op})
    endforeach()
  endforeach()
  set_property(GLOBAL PROPERTY CRCPOP_DECLARED_TARGETS "${targets}")
endfunction()
_crcpop_read_kernel_tables()

# Compiles the declared targets whose sources lie in the calling folder, in the tables' order.
function(crcpop_declared_targets)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  get_property(targets GLOBAL PROPERTY CRCPOP_DECLARED_TARGETS)
  foreach(name IN LISTS targets)
    get_property(sources GLOBAL PROPERTY CRCPOP_DECLARED_${name}_SOURCES)
    list(GET sources 0 first)
    get_filename_component(first_folder ${first} DIRECTORY)
    if(NOT first_folder STREQUAL folder)
      continue()
    endif()
    get_property(entries GLOBAL PROPERTY CRCPOP_DECLARED_${name}_ENTRIES)
    if(NOT entries)
      continue()  # none of its kernels builds here
    endif()
    get_property(served GLOBAL PROPERTY CRCPOP_DECLARED_${name}_SERVED)
    get_property(ops GLOBAL PROPERTY CRCPOP_DECLARED_${name}_OPS)
    if("served" IN_LIST served)
      set(in crcpop_served_kernels)
    elseif("read" IN_LIST ops)
      set(in crcpop_read_kernels)
    else()
      set(in crcpop_unserved_kernels)
    endif()
    set(local "")
    foreach(source IN LISTS sources)
      get_filename_component(source_folder ${source} DIRECTORY)
      if(NOT source_folder STREQUAL folder)
        message(FATAL_ERROR "target ${name}: its sources are in more than one folder")
      endif()
      get_filename_component(file ${source} NAME)
      list(APPEND local ${file})
    endforeach()
    get_property(extensions GLOBAL PROPERTY CRCPOP_DECLARED_${name}_EXTENSIONS)
    if(extensions)
      crcpop_target(NAME ${name} IN ${in} EXTENSIONS ${extensions} SOURCES ${local} ENTRIES ${entries})
    else()
      # The baseline's code: no target of the machine-code check, no extension in its needs.
      target_sources(${in} PRIVATE ${local})
      set_property(GLOBAL APPEND PROPERTY CRCPOP_BASELINE_TARGETS ${name})
    endif()
  endforeach()
endfunction()
