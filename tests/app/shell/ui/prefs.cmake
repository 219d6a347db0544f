# Preferences: the sheet, its shell pages and the export options.
list(APPEND CX_SHELL_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/preferences_test.cpp)
# The About box: its upgrade button is offered by the update checker, which
# the test feeds from a local HTTPS server.
find_package(OpenSSL REQUIRED)
cx_add_test(cx_about_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/about_dialog_test.cpp ${CMAKE_SOURCE_DIR}/tests/app/shell/updater/https_test_server.cpp
  LIBS cx_shell_ui cx_test_support OpenSSL::SSL OpenSSL::Crypto TIMEOUT 90)
target_include_directories(cx_about_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/app/shell/updater)
target_compile_options(cx_about_test PRIVATE -Wno-missing-field-initializers)
# The upgrade case runs the updater's worker: once more under "threaded".
add_test(NAME about_upgrade_threaded COMMAND cx_about_test --gtest_filter=AboutDialogTest.Upgrade*)
set_tests_properties(about_upgrade_threaded PROPERTIES TIMEOUT 90 LABELS "gui;threaded"
                     ENVIRONMENT "CX_SOURCE_DIR=${CMAKE_SOURCE_DIR};CX_BINARY_DIR=${CMAKE_BINARY_DIR}"
                     ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=string_append::report_mutex_bugs=0")
