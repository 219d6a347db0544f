cx_add_bench(bench_sdk_stages CV SOURCES stages_bench.cpp LIBS vexolar_pipeline)
