# The live windows with a simulated camera: a test executable of their own,
# since it reads the recordings back through OpenCV.
cx_add_test(test_live_ui GUI CV SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_frame_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/live_paint_test.cpp
            LIBS cx_view_ui cx_shell_ui cx_view_formats TIMEOUT 120)
add_dependencies(test_live_ui vexolar)
# Raw, trigger, network and engine stills of the live window.
cx_add_test(test_live_capture_ui GUI CV SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_capture_test.cpp
            LIBS cx_view_ui cx_shell_ui cx_view_formats PkgConfig::CX_TIFF TIMEOUT 120)
add_dependencies(test_live_capture_ui vexolar jorvane)
# The network camera the live tests open: loaded by the engine by file name.
add_library(cx_fake_netcam SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_netcam.cpp)
cx_target(cx_fake_netcam HIDDEN)
target_include_directories(cx_fake_netcam PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(cx_fake_netcam PRIVATE cx_win Threads::Threads)
add_dependencies(test_live_capture_ui cx_fake_netcam)
# Grey in, grey out through the live window of each edition, and the
# simulated camera's chart in its colours (the chart's layout from vexolar_sky).
cx_add_test(test_live_colour_ui GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_colour_test.cpp
            LIBS cx_view_ui cx_shell_ui cx_view_formats PkgConfig::CX_CFITSIO vexolar_sky TIMEOUT 120)
add_dependencies(test_live_colour_ui vexolar)
# The simulated DuskoA and TrelkB painted by the live window.
cx_add_test(test_live_models_ui GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_models_test.cpp
            LIBS cx_view_ui cx_shell_ui cx_view_formats TIMEOUT 180)
add_dependencies(test_live_models_ui vexolar)
# The shell's developer settings and watermark dialogs over a live camera.
cx_add_test(test_live_shell_dialogs_ui GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_shell_dialogs_test.cpp
            LIBS cx_view_ui cx_shell_ui cx_view_formats TIMEOUT 120)
add_dependencies(test_live_shell_dialogs_ui vexolar jorvane)
# The simulated camera's threads answer the developer settings: once more
# under "threaded", with the allowances of the other live entries.
add_test(NAME live_shell_dialogs_threaded COMMAND test_live_shell_dialogs_ui)
set_tests_properties(live_shell_dialogs_threaded PROPERTIES TIMEOUT 300 LABELS "gui;threaded"
                     ENVIRONMENT "CX_SOURCE_DIR=${CMAKE_SOURCE_DIR};CX_BINARY_DIR=${CMAKE_BINARY_DIR}"
                     ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=string_append::report_mutex_bugs=0")
# Printing and the print preview of image and live windows.
cx_add_test(test_print_ui GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_test.cpp
            LIBS cx_view_ui cx_shell_ui cx_view_formats cx_layers_ui TIMEOUT 180)
add_dependencies(test_print_ui vexolar)
# The live picture's grid lines, keys, panes and full screen, and what a
# captured still keeps in its files.
cx_add_test(test_live_view_ui GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_view_test.cpp
            LIBS cx_view_ui cx_shell_ui cx_view_formats TIMEOUT 180)
add_dependencies(test_live_view_ui vexolar jorvane cx_fake_netcam)
# The side bar's dark-field panel when a region of interest changes the frame.
cx_add_test(test_live_dark_field_ui GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_dark_field_test.cpp
            LIBS cx_camera_ui cx_view_ui cx_shell_ui TIMEOUT 120)
add_dependencies(test_live_dark_field_ui vexolar)
