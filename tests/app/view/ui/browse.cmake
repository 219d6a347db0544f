# Gui tests of the thumbnail browser and the folders pane.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/browse_view_test.cpp)
# The folder tree is asked through ATK as a screen reader asks it.
list(APPEND CX_VIEW_UI_TEST_LIBS cx_test_atk)
