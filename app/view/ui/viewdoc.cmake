# The file side of the document windows and the road by which a path or a
# computed image becomes a window.
list(APPEND CX_VIEW_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_document.cpp ${CMAKE_CURRENT_LIST_DIR}/image_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_commands.cpp)
list(APPEND CX_VIEW_UI_LIBS cx_view_saving cx_controls cx_services lirrak cx_ui)
