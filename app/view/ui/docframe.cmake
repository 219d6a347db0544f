# Document frame, rulers and the grid over the view.
list(APPEND CX_VIEW_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/scope_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scope_ruler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid_overlay.cpp)
list(APPEND CX_VIEW_UI_LIBS cx_view_rulers cx_process_ui cx_controls lirrak cx_ui)
