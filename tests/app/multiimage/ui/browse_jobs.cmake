# Stitch, HDR and EDF from the thumbnail browser, with a main frame, the
# folders pane and real image windows.
list(APPEND CX_MULTIIMAGE_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/browse_jobs_test.cpp)
list(APPEND CX_MULTIIMAGE_UI_TEST_LIBS cx_view_ui cx_shell_ui cx_ui cx_multiimage_scenes cx_edf_ui cx_edf_focus_series
  pixstore cx_opencv)
