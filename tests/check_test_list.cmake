# Fails when a test program holds tests that tests/CMakeLists.txt does not run, or when
# it names tests the program no longer has (a --gtest_filter that matches nothing runs
# nothing and passes).
#
#   cmake -DRUNNER=wine-run.sh -DSTATE=<wine state folder> -DPROGRAM=<test.exe>
#         -DLISTED=<Suite.Test,Suite.Test,...> -P check_test_list.cmake
foreach(variable RUNNER STATE PROGRAM LISTED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_test_list.cmake: ${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND "${RUNNER}" "--state=${STATE}" "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${output}")
endif()

# The listing: a line "Suite." (maybe followed by "  # TypeParam = ..."), then one line
# per test, indented by two spaces (maybe followed by "  # GetParam() = ..."). The
# program writes CR LF line ends.
string(REPLACE "\r" "" output "${output}")
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suite "")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  +([^ ]+)")
    if(suite STREQUAL "")
      message(FATAL_ERROR "a test before its suite in the listing of ${PROGRAM}:\n${output}")
    endif()
    list(APPEND found "${suite}${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ ]+\\.)")
    set(suite "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(found STREQUAL "")
  message(FATAL_ERROR "no tests in the listing of ${PROGRAM}:\n${output}")
endif()

string(REPLACE "," ";" listed "${LISTED}")
set(unlisted "${found}")
list(REMOVE_ITEM unlisted ${listed})
set(missing "${listed}")
list(REMOVE_ITEM missing ${found})
list(REMOVE_DUPLICATES missing)

get_filename_component(name "${PROGRAM}" NAME_WE)
set(problems "")
foreach(test IN LISTS unlisted)
  string(APPEND problems "  ${test}: in ${name}, but no ctest entry runs it; add it to tests/CMakeLists.txt\n")
endforeach()
foreach(test IN LISTS missing)
  string(APPEND problems "  ${test}: run by tests/CMakeLists.txt, but ${name} has no such test\n")
endforeach()
if(NOT problems STREQUAL "")
  message(FATAL_ERROR "The ctest entries of ${name} do not match its tests:\n${problems}")
endif()
message(STATUS "${name}: every test has its ctest entry")
