# The file side of the document windows and the open road, under Xvfb.
list(APPEND CX_VIEW_UI_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_windows_test.cpp)
# A second X client that drags files onto a window, for the drops of another
# program (its binary sits beside the tests).
find_package(X11 REQUIRED)
add_executable(xdnd_drag ${CMAKE_SOURCE_DIR}/tests/support/xdnd_drag.cpp)
target_link_libraries(xdnd_drag PRIVATE X11::X11)
