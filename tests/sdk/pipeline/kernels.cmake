list(APPEND SDK_PIPELINE_TEST_SOURCES kernels_test.cpp)
# The quality demosaics on every vector path against their plain loops.
list(APPEND SDK_PIPELINE_TEST_SOURCES quality_demosaic_paths_test.cpp)
