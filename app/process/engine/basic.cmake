list(APPEND CX_PROCESS_ENGINE_SOURCES dib_basic.cpp dib_rotate.cpp dib_resample.cpp)
