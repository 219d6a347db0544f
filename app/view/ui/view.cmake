# The image view: model, installation, painting, zoom and scroll.
list(APPEND CX_VIEW_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/scope_view.cpp)
list(APPEND CX_VIEW_UI_LIBS cx_view_model cx_shell_ui cx_shell_engine cx_layers_engine lirrak cx_ui)
