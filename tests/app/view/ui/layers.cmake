# The image view with its measurement layers, under Xvfb.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/layers_view_test.cpp)
list(APPEND CX_VIEW_UI_TEST_LIBS cx_layers_ui)
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_commands_test.cpp)
