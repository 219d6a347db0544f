cx_add_bench(bench_process_tone CV SOURCES tone/tone_bench.cpp ../support/process_simd_switch.cpp LIBS cx_process_engine)
