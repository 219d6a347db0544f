# Gui tests of the thumbnail browser and the folders pane.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/browse_view_test.cpp)
