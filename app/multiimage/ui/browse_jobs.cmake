# Stitch and HDR over the thumbnail browser's files.
list(APPEND CX_MULTIIMAGE_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/browse_jobs.cpp)
list(APPEND CX_MULTIIMAGE_UI_LIBS cx_multiimage_engine cx_view_ui cx_controls lirrak cx_ui cx_win)
