# Auto exposure with the flicker rounding, and the adaptive homogeneity
# demosaic.
list(APPEND VEXOLAR_PIPELINE_SOURCES auto_exposure.cpp ahd_demosaic.cpp)
# The homogeneity step takes one square root per pixel of a non-negative
# value; without errno to set, those loops vectorise (the roots are the same).
set_source_files_properties(ahd_demosaic.cpp PROPERTIES COMPILE_OPTIONS -fno-math-errno)
