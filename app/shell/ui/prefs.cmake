# Preferences: the sheet and the shell's pages, About, developer settings
# and the watermark.
list(APPEND CX_SHELL_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/preferences_sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/misc_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filefmt_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preference_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/about_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/developer_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watermark_dialog.cpp)
list(APPEND CX_SHELL_UI_LIBS cx_shell_opencl cx_ui lirrak pixstore cx_win)
