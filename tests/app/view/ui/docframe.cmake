# Document frame, rulers and grid.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/scope_frame_test.cpp)
