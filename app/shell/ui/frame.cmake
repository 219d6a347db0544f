# Main frame: window, bars and menus.
list(APPEND CX_SHELL_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/main_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_frame_tabs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_command_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drop_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_manager_dialog.cpp)
list(APPEND CX_SHELL_UI_LIBS cx_controls cx_ui lirrak framix cx_registry cx_paths cx_win)
