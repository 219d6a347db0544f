cx_add_bench(bench_sdk_frame SOURCES frame_bench.cpp LIBS vexolar_pipeline)
