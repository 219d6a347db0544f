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
