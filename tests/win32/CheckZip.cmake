# Makes the operators' zip with cpack and checks that it holds the program, the console program
# that monitors run for the last good night, the example settings and the text beside it, and
# nothing else. Run as: cmake -DBUILD=<build folder> -P CheckZip.cmake
set(out "${BUILD}/zip-check")
file(REMOVE_RECURSE "${out}")
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP -B "${out}"
  WORKING_DIRECTORY "${BUILD}" RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cpack -G ZIP failed")
endif()
file(GLOB zips "${out}/vesperkeep-*-windows-x64.zip")
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one zip, found: ${zips}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${zips}" OUTPUT_VARIABLE listing)
string(REGEX REPLACE "[^\n]*/" "" names "${listing}")
string(REPLACE "\n" ";" names "${names}")
list(REMOVE_ITEM names "")
list(SORT names)
if(NOT names STREQUAL "README.txt;dbbkcfg.txt;vesperkeep-check.exe;vesperkeep.exe")
  message(FATAL_ERROR "the zip holds: ${names}")
endif()
# The example must never switch a machine off: its two shutdown times are the same.
file(READ "${PROJECT_SOURCE_DIR}/examples/windows/dbbkcfg.txt" example)
if(NOT example MATCHES "\n([^\r\n]+)\r?\n([^\r\n]+)\r?\n?$" OR NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
  message(FATAL_ERROR "the example's shutdown window opens: ${CMAKE_MATCH_1} to ${CMAKE_MATCH_2}")
endif()
file(REMOVE_RECURSE "${out}")
