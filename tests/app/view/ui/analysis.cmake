# The enhancement-filter and counting commands of an image window, under Xvfb.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_analysis_test.cpp)
list(APPEND CX_VIEW_UI_TEST_LIBS cx_analysis_ui)
