# HDR and Image Stacking with their dialogs, and the stitching jobs' progress
# and done messages.
list(APPEND CX_MULTIIMAGE_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/hdr_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/stacking_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multiimage_commands.cpp)
list(APPEND CX_MULTIIMAGE_UI_LIBS cx_multiimage_engine cx_view_ui cx_controls lirrak cx_ui cx_win)
