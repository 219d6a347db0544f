# The mosaic sheet and its Process > Mosaic command.
list(APPEND CX_MULTIIMAGE_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/mosaic_sheet.cpp)
list(APPEND CX_MULTIIMAGE_UI_LIBS cx_multiimage_models cx_view_ui cx_controls lirrak cx_ui cx_win)
