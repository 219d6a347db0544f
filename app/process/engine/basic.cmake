list(APPEND CX_PROCESS_ENGINE_SOURCES cpu_paths.cpp dib_basic.cpp dib_rotate.cpp dib_resample.cpp dib_resize_colour.cpp)
