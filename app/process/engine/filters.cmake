# Filter kernels, convolution, morphology, kernel files, enhance and edge filters.
list(APPEND CX_PROCESS_ENGINE_SOURCES
  filter_kernel.cpp
  convolution.cpp
  morphology.cpp
  kernel_files.cpp
  enhance_filters.cpp
  edge_filters.cpp
)
# The gradient magnitude's square root vectorises only without errno; the
# file reads no errno.
set_source_files_properties(edge_filters.cpp PROPERTIES COMPILE_OPTIONS -fno-math-errno)
