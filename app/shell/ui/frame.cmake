# Main frame: window, bars, menus and the fit zoom.
list(APPEND CX_SHELL_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/app_icons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit_zoom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_bar_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_bars.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drag_token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drop_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_manager_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pane_menu.cpp
  ${CMAKE_SOURCE_DIR}/app/resources/menus/frame_menus.cpp)
list(APPEND CX_SHELL_UI_LIBS cx_icons cx_ui lirrak framix cx_registry cx_paths cx_win)
