# 24-bit scaling goes through the OpenCV resampler of the multi-image glue.
target_link_libraries(cx_process_engine PUBLIC cx_dib_mat)
