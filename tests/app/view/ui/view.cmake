# Gui tests of the image view.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/scope_view_test.cpp)
# The Image menu's commands and their dialogs.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_process_test.cpp)
# The Filter command's sheet and its kernel editor.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_filter_test.cpp)
