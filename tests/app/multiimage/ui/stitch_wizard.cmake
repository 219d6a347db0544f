# The stitching wizard's pages under Xvfb.
list(APPEND CX_MULTIIMAGE_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/stitch_wizard_test.cpp)
list(APPEND CX_MULTIIMAGE_UI_TEST_LIBS cx_shell_engine cx_ui)
