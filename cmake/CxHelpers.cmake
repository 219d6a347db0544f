# Warnings, precompiled headers, sanitizers and the test/fuzz/bench helpers.

set(CX_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# Sanitizer builds stop at the first report: undefined behaviour that is only
# printed scrolls past unseen in a long test log.
# Tests stretch the bounds of their waits for the camera's threads by this
# factor there (tests/support/wait_scale.h): the bounds guard against a hang,
# and the sanitizers run the pipeline several times slower.
# The tests' hang guards (ctest TIMEOUT) stretch by CX_TIMEOUT_SCALE.
set(CX_TIMEOUT_SCALE 1)
if(CX_SANITIZE)
  add_compile_definitions(CX_WAIT_SCALE=5)
  set(CX_TIMEOUT_SCALE 3)
endif()
if(CX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(CX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# A fuzzing build instruments every library too: the code a fuzz target
# reaches lives in the libraries, and the fuzzer needs its coverage and its
# faults. Only the targets themselves link the fuzzer's main. As in the
# sanitizer builds, the first report ends the run, so undefined behaviour is
# a finding with its input saved instead of a line in a long log.
if(CX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Precompiled headers: one per kind, built once and reused by every target of
# that kind (flags are uniform: -fPIC everywhere, wx/OpenCV flags through the
# cx_wx / cx_opencv interface targets).
# Tests have their own kinds with GoogleTest in them: gtest's headers cost
# about as much as wx's, and half of all translation units are tests.
# Test code (every target of cx_target's TEST kind) is compiled with less
# optimisation than the code it tests, which comes from the libraries
# optimised as usual: a test file full of assertions compiles about a third
# faster, and runs about as fast.
set(CX_TEST_OPTIMIZE)
if(CMAKE_BUILD_TYPE MATCHES "Rel")
  set(CX_TEST_OPTIMIZE -O1)
endif()

set(_cx_pch_dir ${CMAKE_SOURCE_DIR}/cmake/pch)
set(_cx_pch_kinds wx cv wxcv)
if(CX_BUILD_TESTS)
  list(APPEND _cx_pch_kinds test testwx testcv testwxcv)
endif()
# GCC takes a header precompiled for default visibility into a library built
# with hidden visibility; clang refuses it, so under clang each kind has a
# hidden twin for those libraries.
set(_cx_pch_variants ${_cx_pch_kinds})
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(kind ${_cx_pch_kinds})
    list(APPEND _cx_pch_variants ${kind}_hidden)
  endforeach()
endif()
foreach(variant ${_cx_pch_variants})
  string(REPLACE "_hidden" "" kind ${variant})
  # Built only when a target uses the kind (REUSE_FROM adds the dependency).
  add_library(cx_pch_${variant} STATIC EXCLUDE_FROM_ALL ${_cx_pch_dir}/pch_stub.cpp)
  target_compile_options(cx_pch_${variant} PRIVATE ${CX_WARNINGS})
  if(NOT variant STREQUAL kind)
    target_compile_options(cx_pch_${variant} PRIVATE -fvisibility=hidden)
  endif()
  target_precompile_headers(cx_pch_${variant} PRIVATE ${_cx_pch_dir}/${kind}_pch.h)
  if(kind MATCHES "wx")
    target_link_libraries(cx_pch_${variant} PRIVATE cx_wx)
  endif()
  if(kind MATCHES "cv")
    target_link_libraries(cx_pch_${variant} PRIVATE cx_opencv)
  endif()
  if(kind MATCHES "test")
    target_link_libraries(cx_pch_${variant} PRIVATE GTest::gtest GTest::gmock)
    # As the tests that use it (cx_add_test).
    target_compile_options(cx_pch_${variant} PRIVATE ${CX_TEST_OPTIMIZE})
  endif()
endforeach()

# cx_target(<target> [WX] [CV] [TEST] [HIDDEN]): warnings, and the
# precompiled header that matches what the target uses. HIDDEN builds with
# hidden visibility (libraries that export only their C interface).
function(cx_target tgt)
  cmake_parse_arguments(A "WX;CV;TEST;HIDDEN" "" "" ${ARGN})
  target_compile_options(${tgt} PRIVATE ${CX_WARNINGS})
  if(A_HIDDEN)
    target_compile_options(${tgt} PRIVATE -fvisibility=hidden)
  endif()
  set(kind)
  if(A_TEST)
    set(kind test)
    target_link_libraries(${tgt} PRIVATE GTest::gtest GTest::gmock)
    # The level the test headers were precompiled at (a mismatch is refused).
    target_compile_options(${tgt} PRIVATE ${CX_TEST_OPTIMIZE})
  endif()
  if(A_WX)
    string(APPEND kind wx)
    target_link_libraries(${tgt} PRIVATE cx_wx)
  endif()
  if(A_CV)
    string(APPEND kind cv)
    target_link_libraries(${tgt} PRIVATE cx_opencv)
  endif()
  if(kind)
    if(A_HIDDEN AND TARGET cx_pch_${kind}_hidden)
      string(APPEND kind _hidden)
    endif()
    target_precompile_headers(${tgt} REUSE_FROM cx_pch_${kind})
  endif()
endfunction()

# cx_add_test(<name> [GUI] [WX] [CV] SOURCES ... LIBS ... [TIMEOUT s])
# One executable per subsystem; each GoogleTest case becomes one ctest test
# with a timeout, so nothing can hang the run. GUI tests carry the label
# "gui", link a main that starts wx and run on a private Xvfb display.
function(cx_add_test name)
  cmake_parse_arguments(A "GUI;WX;CV" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  set(flags TEST)
  if(A_GUI OR A_WX)
    list(APPEND flags WX)
  endif()
  if(A_CV)
    list(APPEND flags CV)
  endif()
  cx_target(${name} ${flags})
  # g++ 12 reports std::string concatenations in test bodies as out of
  # bounds (a known false positive of its inliner); tests build strings a lot.
  target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(A_GUI)
    target_link_libraries(${name} PRIVATE ${A_LIBS} cx_test_gui_main GTest::gtest GTest::gmock)
    set(labels gui)
    # Each gui test process runs on a display of its own: tests read their
    # windows back from the screen, and parallel tests must not overlap.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/xvfb-exec.sh)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} cx_test_main GTest::gtest GTest::gmock)
    set(labels unit)
  endif()
  cx_add_gtest_suites(${name} TIMEOUT ${A_TIMEOUT} LABELS ${labels})
endfunction()

# Under a sanitizer, the hang guard of every test the current folder added
# with its own TIMEOUT is CX_TIMEOUT_SCALE times as long (the suites' own are
# stretched where they are written).
function(cx_scale_directory_timeouts)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(timeout)
      math(EXPR timeout "${timeout} * ${CX_TIMEOUT_SCALE}")
      set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
    endif()
  endforeach()
endfunction()

# One ctest entry per test suite of a GoogleTest binary, named after the
# suite and running every case of it in one process (cmake/CxGtestSuites.cmake);
# the cases are listed when ctest runs, from the binary as built.
#   cx_add_gtest_suites(<target> [TIMEOUT <seconds per case>] [LABELS ...])
function(cx_add_gtest_suites target)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # The hang guard stretches with the sanitizers' slowdown, as the tests'
  # own waits do (CX_WAIT_SCALE): a sanitizer run on a busy machine can take
  # several times a case's usual time without hanging.
  if(CX_SANITIZE)
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * ${CX_TIMEOUT_SCALE}")
    # The entries a folder adds by hand beside its suites (the "threaded"
    # reruns of whole binaries) stretch the same way, once the folder has
    # added them all; unless the folder stretches them itself
    # (CX_OWN_TIMEOUT_SCALE).
    get_property(scaling DIRECTORY PROPERTY CX_SCALES_TIMEOUTS SET)
    if(NOT scaling AND NOT CX_OWN_TIMEOUT_SCALE)
      set_property(DIRECTORY PROPERTY CX_SCALES_TIMEOUTS TRUE)
      cmake_language(DEFER CALL cx_scale_directory_timeouts)
    endif()
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  # Lists cross into the generated script joined with "|".
  set(env "CX_SOURCE_DIR=${CMAKE_SOURCE_DIR}|CX_BINARY_DIR=${CMAKE_BINARY_DIR}")
  string(REPLACE ";" "|" labels "${A_LABELS}")
  file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake" CONTENT "
set(exe [==[$<TARGET_FILE:${target}>]==])
set(out [==[${out}]==])
if(EXISTS \"\${exe}\")
  if(NOT EXISTS \"\${out}\" OR \"\${exe}\" IS_NEWER_THAN \"\${out}\")
    include([==[${CMAKE_SOURCE_DIR}/cmake/CxGtestSuites.cmake]==])
    cx_write_gtest_suites(\"\${out}\" \"\${exe}\" \"$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>\"
                          ${A_TIMEOUT} \"${labels}\" \"${env}\" [==[${CMAKE_CURRENT_BINARY_DIR}]==])
  endif()
  include(\"\${out}\")
  # Properties a directory gives some of the suites once they exist.
  if(EXISTS [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suite_properties.cmake]==])
    include([==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suite_properties.cmake]==])
  endif()
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
endfunction()

# Limits every fuzz run keeps, in libFuzzer's flags; the replay driver takes
# the same flags, so the seed replays in the normal suite hold inputs to them
# too. tools/run-fuzz.sh reads them from fuzz/limits.txt.
file(STRINGS ${CMAKE_SOURCE_DIR}/fuzz/limits.txt CX_FUZZ_LIMITS REGEX "^-")

# cx_add_fuzz_target(<name> SOURCES ... LIBS ...): a libFuzzer target when
# CX_FUZZ is on; otherwise a replay driver that runs the committed seed
# corpus (fuzz/<name>/corpus) once as an ordinary test. Either way the target
# belongs to fuzz_all, which `make fuzz` builds and runs.
function(cx_add_fuzz_target name)
  cmake_parse_arguments(A "WX;CV" "" "SOURCES;LIBS" ${ARGN})
  set(tgt fuzz_${name})
  add_executable(${tgt} ${A_SOURCES})
  set(flags)
  if(A_WX)
    list(APPEND flags WX)
  endif()
  if(A_CV)
    list(APPEND flags CV)
  endif()
  cx_target(${tgt} ${flags})
  target_link_libraries(${tgt} PRIVATE ${A_LIBS})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  # Every object is already instrumented (fuzzer-no-link, above); only the
  # link brings in the fuzzer's main. Compiling with -fsanitize=fuzzer would
  # also make the shared precompiled header unusable under clang.
  if(CX_FUZZ)
    target_link_options(${tgt} PRIVATE -fsanitize=fuzzer)
  else()
    # The driver is compiled once for every target.
    if(NOT TARGET cx_fuzz_replay)
      add_library(cx_fuzz_replay OBJECT ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
      target_compile_options(cx_fuzz_replay PRIVATE ${CX_WARNINGS})
    endif()
    target_sources(${tgt} PRIVATE $<TARGET_OBJECTS:cx_fuzz_replay>)
    add_test(NAME fuzz_replay.${name} COMMAND ${tgt} ${CX_FUZZ_LIMITS} ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 120 LABELS unit)
  endif()
  add_dependencies(fuzz_all ${tgt})
endfunction()

# cx_add_bench(<name> SOURCES ... LIBS ...)
function(cx_add_bench name)
  cmake_parse_arguments(A "WX;CV" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set(flags)
  if(A_CV)
    list(APPEND flags CV)
  endif()
  cx_target(${name} ${flags})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, so a new component
# needs no edit of its parent.
function(cx_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
