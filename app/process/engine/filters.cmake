# Filter kernels, convolution, morphology, kernel files, enhance and edge filters.
list(APPEND CX_PROCESS_ENGINE_SOURCES
  filter_kernel.cpp
  convolution.cpp
  morphology.cpp
  kernel_files.cpp
  enhance_filters.cpp
  edge_filters.cpp
)
