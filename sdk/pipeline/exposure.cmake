# Auto exposure with the flicker rounding, and the adaptive homogeneity
# demosaic.
list(APPEND VEXOLAR_PIPELINE_SOURCES auto_exposure.cpp ahd_demosaic.cpp)
# The demosaic's column loops are written to vectorise: GCC's full cost model
# lets them at -O2 too (clang has no such switch and vectorises them at -O2
# anyway), and its one square root per pixel (of a non-negative value)
# vectorises without errno to set. Neither changes a result.
set_source_files_properties(ahd_demosaic.cpp PROPERTIES COMPILE_OPTIONS
  "-fno-math-errno;$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>")
