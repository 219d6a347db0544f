list(APPEND SDK_PIPELINE_TEST_SOURCES
  colour_temperature_test.cpp
)
