# Auto exposure with the flicker rounding, and the adaptive homogeneity
# demosaic.
list(APPEND VEXOLAR_PIPELINE_SOURCES auto_exposure.cpp ahd_demosaic.cpp)
