# SPDX-License-Identifier: BSD-3-Clause
# CLI11 parses the options and nlohmann-json writes the JSON, both header-only; looked for in the
# host's headers by every build, the Windows one included.
find_path(CRCPOP_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
find_path(CRCPOP_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT CRCPOP_CLI11_INCLUDE_DIR OR NOT CRCPOP_JSON_INCLUDE_DIR)
  message(FATAL_ERROR "the tools need CLI11 and nlohmann-json (Debian: libcli11-dev nlohmann-json3-dev);"
    " the report alone needs neither: cmake --preset linux-x64-report")
endif()

# The header-only libraries for the tools and the tests. A cross compiler gets a folder holding
# only them, never the host's /usr/include, whose C library headers are not the target's (and
# which the Arm build's sysroot hides).
add_library(crcpop_header_libraries INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(CRCPOP_HEADER_LIBRARIES /usr/include/CLI /usr/include/nlohmann CACHE STRING
    "Header-only library folders a cross build may include")
  set(header_dir ${CMAKE_BINARY_DIR}/header-libraries)
  file(MAKE_DIRECTORY ${header_dir})
  foreach(folder IN LISTS CRCPOP_HEADER_LIBRARIES)
    get_filename_component(name ${folder} NAME)
    file(CREATE_LINK ${folder} ${header_dir}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(crcpop_header_libraries SYSTEM INTERFACE ${header_dir})
endif()
