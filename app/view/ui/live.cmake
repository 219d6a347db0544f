# The live windows: a camera, stream, broadcast or video file run by the
# capture engine in a document frame.
list(APPEND CX_VIEW_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/live_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_overlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_object_mouse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_timers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_recording.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_tools_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/playback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_device_dialogs.cpp)
list(APPEND CX_VIEW_UI_LIBS cx_view_live_tools cx_view_live cx_view_saving cx_controls cx_services framix lirrak cx_ui cx_registry cx_paths)
list(APPEND CX_VIEW_UI_LIBS cx_services)  # record and capture folders and names
list(APPEND CX_VIEW_UI_LIBS cx_view_live_tools)  # live scale, reticles, calibration line
