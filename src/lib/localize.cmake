cmake_minimum_required(VERSION 3.25)
# Makes every symbol of the partially linked library object local but the API's (the list in
# API) and, on Windows, the inline functions of the C library's headers that the object both
# defines and refers to (COFF keeps the reference beside the merged definition, so a local
# definition would leave it unresolved). Run as: cmake -DOBJECT=... -DAPI=... -DNM=... -DOBJCOPY=... -P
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
