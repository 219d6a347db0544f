# HDR, Image Stacking and the stitching job under its progress dialog, with
# a main frame and real image windows; the videos play through the
# network-camera library itself.
list(APPEND CX_MULTIIMAGE_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/multiimage_commands_test.cpp)
list(APPEND CX_MULTIIMAGE_UI_TEST_LIBS cx_view_ui cx_shell_ui cx_ui cx_multiimage_scenes jorvane cx_opencv)
