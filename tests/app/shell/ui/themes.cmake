list(APPEND CX_SHELL_UI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/theme_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colour_controls_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo_pane_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/black_tab_art_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buddy_spin_test.cpp)
