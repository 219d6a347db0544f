# The application object: start-up, settings, splash, documents, shutdown;
# and the program itself.
list(APPEND CX_SHELL_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/scope_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/splash_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/placing_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paste_new_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recent_file_menu.cpp)
list(APPEND CX_SHELL_UI_LIBS cx_layers_engine cx_process_ui cx_ui framix pixstore lirrak cx_shell_engine cx_paths)

add_executable(corvalux ${CMAKE_CURRENT_LIST_DIR}/scope_main.cpp ${CMAKE_CURRENT_LIST_DIR}/program_parts.cpp)
cx_target(corvalux WX)
target_link_libraries(corvalux PRIVATE cx_shell_ui cx_view_ui cx_camera_ui cx_measure_ui cx_multiimage_ui)
# The SDK libraries are loaded by name from the program's folder, and the
# configuration files of both editions are made beside it (make run).
add_dependencies(corvalux vexolar jorvane cx_config_files)
list(APPEND CX_SHELL_UI_LIBS cx_edf_engine)  # the EDF engine thread lives as long as the program
list(APPEND CX_SHELL_UI_LIBS cx_services)  # the capture naming settings of the run
