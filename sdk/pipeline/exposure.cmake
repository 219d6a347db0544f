# Auto exposure with the flicker rounding, and the adaptive homogeneity
# demosaic.
list(APPEND VEXOLAR_PIPELINE_SOURCES auto_exposure.cpp ahd_demosaic.cpp)
# The demosaic's column loops are written to vectorise: the full cost model
# lets them at -O2 too, and its one square root per pixel (of a non-negative
# value) vectorises without errno to set. Neither changes a result.
set_source_files_properties(ahd_demosaic.cpp PROPERTIES COMPILE_OPTIONS "-fno-math-errno;-fvect-cost-model=dynamic")
