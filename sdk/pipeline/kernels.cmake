# Wide kernels of the per-pixel stages, chosen at run time.
list(APPEND VEXOLAR_PIPELINE_SOURCES kernels.cpp kernels_avx2.cpp)
# Byte-table lookups with AVX-512 byte permutes.
list(APPEND VEXOLAR_PIPELINE_SOURCES kernels_avx512.cpp)
