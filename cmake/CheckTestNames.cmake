# Fails when ctest lists two tests of one name.
#
#   cmake -D CTEST=... -D BUILD=... -P CheckTestNames.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${CTEST}" -N --test-dir "${BUILD}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 50)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${result}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(seen "")
set(twice "")
foreach(line IN LISTS lines)
  if(line MATCHES "Test +#[0-9]+: (.+)$")
    set(name "${CMAKE_MATCH_1}")
    if(name IN_LIST seen)
      list(APPEND twice "${name}")
    else()
      list(APPEND seen "${name}")
    endif()
  endif()
endforeach()
list(LENGTH seen count)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest listed no tests:\n${listing}")
endif()
if(twice)
  list(REMOVE_DUPLICATES twice)
  message(FATAL_ERROR "Tests listed under one name more than once: ${twice}")
endif()
message(STATUS "${count} tests, each under a name of its own")
