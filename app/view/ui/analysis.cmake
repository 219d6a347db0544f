# The enhancement-filter and counting commands of the image view.
list(APPEND CX_VIEW_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_filter_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_count_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_composite_command.cpp)
list(APPEND CX_VIEW_UI_LIBS cx_analysis_ui)
