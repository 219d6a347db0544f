list(APPEND SDK_PIPELINE_TEST_SOURCES
  colour_temperature_test.cpp
)
list(APPEND SDK_PIPELINE_TEST_SOURCES
  stages_test.cpp
)
