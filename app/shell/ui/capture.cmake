# Capture: the device watcher (the camera list as the menus show it is a
# shared control, app/controls/camera_menu.h).
list(APPEND CX_SHELL_UI_LIBS cx_capture_engine)
