# The file side of the document windows and the open road, under Xvfb.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_windows_test.cpp)
