# Runs at test time (ctest includes it through the directory's
# TEST_INCLUDE_FILES): lists the cases of a GoogleTest binary and writes one
# ctest entry per test suite, all of its cases in one process. Starting a
# process (and for window tests an X server and the toolkit) costs more than
# most cases take, so one process per case spent most of the suite's time
# starting.
#
# cx_write_gtest_suites(<output> <exe> <emulator> <timeout per case> <labels>
#                       <environment> <working dir>); labels and environment
# entries are joined with "|".
function(cx_write_gtest_suites out exe emulator per_case labels env workdir)
  set(cmd ${emulator} "${exe}" --gtest_list_tests)
  execute_process(COMMAND ${cmd} WORKING_DIRECTORY "${workdir}" OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                  RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(WARNING "Cannot list the tests of ${exe} (${rc}): ${errors}")
    file(WRITE "${out}" "add_test([==[${exe}-NOT_LISTED]==] ${exe}-NOT_LISTED)\n")
    return()
  endif()
  # Semicolons are list separators here; only suite and case lines matter.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    elseif(suite AND line MATCHES "^  [A-Za-z0-9_/]+( *#.*)?$" AND NOT line MATCHES "^  DISABLED_")
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()
  string(REPLACE "|" ";" labels "${labels}")
  string(REPLACE "|" ";" env "${env}")
  set(text "")
  foreach(suite IN LISTS suites)
    if(count_${suite} EQUAL 0)
      continue()
    endif()
    math(EXPR timeout "${per_case} * ${count_${suite}}")
    # A suite of many quick cases still gets a few minutes; none gets more
    # than half an hour.
    if(timeout LESS 300)
      set(timeout 300)
    elseif(timeout GREATER 1800)
      set(timeout 1800)
    endif()
    set(args "")
    foreach(a IN LISTS emulator)
      string(APPEND args " [==[${a}]==]")
    endforeach()
    string(APPEND text "add_test([==[${suite}]==]${args} [==[${exe}]==] [==[--gtest_filter=${suite}.*]==])\n")
    # Quoted lists: each property takes every entry.
    string(APPEND text "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${timeout} LABELS \"${labels}\""
                       " ENVIRONMENT \"${env}\" WORKING_DIRECTORY [==[${workdir}]==])\n")
  endforeach()
  file(WRITE "${out}" "${text}")
endfunction()
