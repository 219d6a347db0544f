# The stitching wizard's pages.
list(APPEND CX_MULTIIMAGE_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/stitch_wizard.cpp)
list(APPEND CX_MULTIIMAGE_UI_LIBS cx_multiimage_models cx_view_ui cx_controls cx_services lirrak cx_ui cx_win)
