# Open and save dialogs, progress, save prompt and rename dialogs.
list(APPEND CX_VIEW_UI_SOURCES open_save_dialogs.cpp save_prompt_dialogs.cpp)
list(APPEND CX_VIEW_UI_LIBS cx_view_saving cx_services cx_controls lirrak cx_ui)
