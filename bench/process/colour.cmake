cx_add_bench(bench_process_colour CV SOURCES colour/colour_bench.cpp ../support/process_simd_switch.cpp LIBS cx_process_engine)
