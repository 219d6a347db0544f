# Image acquisition: the CTwain state machine against a scripted manager,
# and the main frame's commands against SANE's test backend. Its own
# executable: it links the image windows, where acquired pictures open.
cx_add_test(cx_twain_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/twain_test.cpp
            LIBS cx_shell_ui cx_view_ui cx_scan_ui TIMEOUT 60)
