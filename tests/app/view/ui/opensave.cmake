# Open, save, progress, prompt and rename dialogs driven under Xvfb.
list(APPEND CX_VIEW_UI_TEST_SOURCES open_save_dialogs_test.cpp)
list(APPEND CX_VIEW_UI_TEST_LIBS cx_view_saving cx_shell_engine cx_ui lirrak)
