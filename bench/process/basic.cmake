cx_add_bench(bench_process_basic CV SOURCES basic/geometry_bench.cpp ../support/process_simd_switch.cpp LIBS cx_process_engine)
