# Measuring with the mouse in an image window, under Xvfb.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools_view_test.cpp)
