cx_add_bench(bench_process_filters CV SOURCES filters/filters_bench.cpp ../support/process_simd_switch.cpp LIBS cx_process_engine)
