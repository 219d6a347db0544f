# Visual styles, themed controls, colour and edit controls, undo/redo pane.
list(APPEND CX_SHELL_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/themed_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo_pane.cpp)
# The style colours and the colour button stand alone, so the processing
# dialogs (which the shell links) can use them without a link circle.
add_library(cx_shell_controls STATIC
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colour_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/black_tab_art.cpp)
cx_target(cx_shell_controls WX)
target_include_directories(cx_shell_controls PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(cx_shell_controls PUBLIC cx_wx cx_ui lirrak cx_win)
list(APPEND CX_SHELL_UI_LIBS cx_shell_controls cx_ui lirrak cx_win)
