# The thumbnail browser and the folders pane.
list(APPEND CX_VIEW_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/browse_view.cpp ${CMAKE_CURRENT_LIST_DIR}/browse_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browse_file_ui.cpp ${CMAKE_CURRENT_LIST_DIR}/browse_clipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folders_pane.cpp ${CMAKE_CURRENT_LIST_DIR}/browse_install.cpp)
list(APPEND CX_VIEW_UI_LIBS cx_view_browse cx_view_saving)
