list(APPEND SDK_PIPELINE_TEST_SOURCES auto_exposure_test.cpp ahd_demosaic_test.cpp bilinear_rows_test.cpp)
# The suite that runs the grab thread's step beside the caller's setters,
# again under the "threaded" label.
add_test(NAME sdk_pipeline_exposure_threaded COMMAND test_sdk_pipeline --gtest_filter=ExposureThreads.*)
set_tests_properties(sdk_pipeline_exposure_threaded PROPERTIES TIMEOUT 120 LABELS "unit;threaded")
