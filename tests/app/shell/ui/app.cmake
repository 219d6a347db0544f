# The application object under Xvfb. Some tests start the built program, so
# the test executable depends on it (added once the directory's targets exist).
list(APPEND CX_SHELL_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/scope_app_test.cpp ${CMAKE_CURRENT_LIST_DIR}/recent_files_test.cpp)
cmake_language(DEFER CALL add_dependencies cx_shell_ui_test corvalux)
# The child-process tests take their screen pictures from the X server.
cmake_language(DEFER CALL target_link_libraries cx_shell_ui_test PRIVATE X11)
