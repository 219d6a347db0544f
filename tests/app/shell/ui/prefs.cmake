# Preferences: the sheet, its shell pages and the export options.
list(APPEND CX_SHELL_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/preferences_test.cpp)
