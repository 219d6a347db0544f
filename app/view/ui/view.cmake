# The image view: model, installation, painting, zoom and scroll.
list(APPEND CX_VIEW_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/scope_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_mouse_events.cpp ${CMAKE_CURRENT_LIST_DIR}/view_cursors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_keyboard.cpp)
list(APPEND CX_VIEW_UI_LIBS cx_view_model cx_view_mouse cx_controls cx_services cx_layers_engine cx_layers_ui lirrak cx_ui)
# Its Edit and measurement-layer commands, and the clipboard they use.
list(APPEND CX_VIEW_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_clipboard.cpp ${CMAKE_CURRENT_LIST_DIR}/view_edit_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_layer_commands.cpp)
# Its Image and Process menu commands.
list(APPEND CX_VIEW_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_process_commands.cpp)
list(APPEND CX_VIEW_UI_LIBS cx_process_ui cx_process_dialogs)
# EDF over the open images (the live frame's EDF runs the same wizard); the
# multi-image library registers the runners.
list(APPEND CX_VIEW_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_edf_commands.cpp)

# Printing and the print preview.
list(APPEND CX_VIEW_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_print.cpp ${CMAKE_CURRENT_LIST_DIR}/print_preview.cpp)
list(APPEND CX_VIEW_UI_LIBS cx_view_print cx_services)
# The export options asked before measurements go out with their pictures.
list(APPEND CX_VIEW_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_options_dialog.cpp)
# Pictures on the clipboard, as the views copy them and Paste as New File reads them.
list(APPEND CX_VIEW_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_picture.cpp)
