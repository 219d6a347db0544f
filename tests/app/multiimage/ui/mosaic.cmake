# The mosaic sheet: its pages, the rendering, and Process > Mosaic.
list(APPEND CX_MULTIIMAGE_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/mosaic_sheet_test.cpp)
list(APPEND CX_MULTIIMAGE_UI_TEST_LIBS cx_view_ui cx_shell_ui cx_ui)
