list(APPEND SDK_PIPELINE_TEST_SOURCES kernels_test.cpp)
