# Run by CTest: every test's name, as `ctest -N` lists it, shows its case by a
# printer of its own. GoogleTest's fallback for a case type without one is a
# dump of the case's bytes ("208-byte object <00-28 ...>"), which tells nobody
# which case failed and widens every line of the run's output.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${BUILD_DIR}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${rc})")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*-byte object[^\n]*" dumps "${listing}")
if(dumps)
  list(JOIN dumps "\n" shown)
  message(FATAL_ERROR "cases shown as bytes; give their type a PrintTo:\n${shown}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: " names "${listing}")
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N listed no test")
endif()
message(STATUS "${count} test names, each case shown by name")
