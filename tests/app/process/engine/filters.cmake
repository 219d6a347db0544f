cx_add_test(test_process_filters
  SOURCES
    filters/kernel_test.cpp
    filters/convolution_test.cpp
    filters/morphology_test.cpp
    filters/kernel_files_test.cpp
    filters/enhance_edge_test.cpp
    filters/grey_morphology_test.cpp
  LIBS cx_process_engine)
