# Run after a GoogleTest executable is linked: lists its test suites and
# writes one ctest test per suite, which runs the suite's tests in one process.
# A process per test case would start the sanitizer runtime and the fixtures
# once per case: on a test run that is nearly half of the time.
#
#   cmake -D EXE=... -D OUT=... -D LABEL=... -D TIMEOUT=... -D WORKDIR=... -D PYCACHE=...
#         -D TEXMFVAR=... -P ListTestSuites.cmake
#
# Each test is named PROGRAM.SUITE: one suite name may live in two programs,
# and ctest sets properties by name, so a bare suite name would give both the
# later program's label, time limit and folder. PYCACHE keeps the bytecode of
# the Python scripts the tests run in the build tree, not beside the sources;
# TEXMFVAR keeps what TeX makes for the fixtures (bitmap fonts, LuaTeX's font
# names) there too, not in the user's home.

execute_process(COMMAND "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()

# A suite's line is its name and a dot, maybe followed by a comment on its
# type parameter; its tests follow on indented lines.
string(REPLACE "\n" ";" lines "${listing}")
get_filename_component(program "${EXE}" NAME)
set(tests "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${program}.${suite}")
    string(APPEND tests
      "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==] TIMEOUT ${TIMEOUT}"
      " WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " ENVIRONMENT [==[PYTHONPYCACHEPREFIX=${PYCACHE};TEXMFVAR=${TEXMFVAR}]==])\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${tests}")
