# SPDX-License-Identifier: BSD-3-Clause
cmake_minimum_required(VERSION 3.25)
# Makes every symbol of the partially linked library object local but the API's (the list in
# API). On ELF the COMDAT groups go first: a user's object with the same group (the 32-bit
# builds' __x86.get_pc_thunk.*) would have the linker discard ours and leave our local
# references dangling, so our copies become plain sections of our own. On Windows the inline
# functions of the C library's headers that the object both defines and refers to stay global
# (COFF keeps the reference beside the merged definition, so a local definition would leave it
# unresolved). Run as: cmake -DOBJECT=... -DAPI=... -DNM=... -DOBJCOPY=... [-DELF=ON] -P
if(ELF)
  execute_process(COMMAND ${OBJCOPY} --remove-section=.group ${OBJECT} COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${NM} ${OBJECT} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${listing}")
set(defined "")
set(undefined "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [TDBRW] (.+)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ +U (.+)$")
    list(APPEND undefined "${CMAKE_MATCH_1}")
  endif()
endforeach()
file(READ ${API} keep)
foreach(name IN LISTS undefined)
  if(name IN_LIST defined)
    string(APPEND keep "${name}\n")
  endif()
endforeach()
file(WRITE ${OBJECT}.keep "${keep}")
execute_process(COMMAND ${OBJCOPY} --keep-global-symbols=${OBJECT}.keep ${OBJECT} COMMAND_ERROR_IS_FATAL ANY)
