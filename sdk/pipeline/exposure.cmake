# Auto exposure with the flicker rounding, and the adaptive homogeneity
# demosaic.
list(APPEND VEXOLAR_PIPELINE_SOURCES auto_exposure.cpp ahd_demosaic.cpp)
# The demosaic's column loops are written to vectorise: GCC's full cost model
# lets them at -O2 too (clang has no such switch and vectorises them at -O2
# anyway), and its one square root per pixel (of a non-negative value)
# vectorises without errno to set. Neither changes a result. Its lane
# vectors only live inside the always-inlined steps of one vector path, so
# GCC's note on how a call would pass them (given once a file, past the
# reach of the pragma in the source) does not apply.
set_source_files_properties(ahd_demosaic.cpp PROPERTIES COMPILE_OPTIONS
  "-fno-math-errno;$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>;$<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>")
