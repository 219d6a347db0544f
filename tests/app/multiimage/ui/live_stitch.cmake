# Stitch from a simulated camera's live window, in a program of its own: it
# needs the capture engine and the camera SDK.
cx_add_test(test_live_stitch_ui GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_stitch_test.cpp
  CV LIBS cx_multiimage_ui cx_dib_mat cx_view_ui cx_shell_ui cx_ui TIMEOUT 300)
add_dependencies(test_live_stitch_ui vexolar)
