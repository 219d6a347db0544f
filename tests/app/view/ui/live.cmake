# The live windows with a simulated camera: a test executable of their own,
# since it reads the recordings back through OpenCV.
cx_add_test(test_live_ui GUI CV SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_frame_test.cpp
            LIBS cx_view_ui cx_view_formats TIMEOUT 120)
add_dependencies(test_live_ui vexolar)
