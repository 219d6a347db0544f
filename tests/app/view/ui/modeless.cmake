# The modeless windows over an image window's picture, under Xvfb.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/modeless_windows_test.cpp)
list(APPEND CX_VIEW_UI_TEST_LIBS cx_analysis_ui)
