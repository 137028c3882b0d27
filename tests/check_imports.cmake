# The static imports of a program: only known DLLs, which Windows takes from the system
# folder whatever lies beside the program, and for the dial helper no window component.
# Usage: cmake -DOBJDUMP=... -DPROGRAM=... -DALLOWED="a.dll;b.dll" -P check_imports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
string(TOLOWER "${ALLOWED}" allowed)
set(bad)
foreach(line IN LISTS names)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST allowed)
    list(APPEND bad ${dll})
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${PROGRAM} imports ${bad} statically (allowed: ${ALLOWED})")
endif()
message(STATUS "${PROGRAM}: static imports ${names}")
