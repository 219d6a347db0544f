# Tone operations: curves and their tracer, range, binary threshold and the
# histogram counts.
list(APPEND CX_PROCESS_ENGINE_SOURCES
  curve_tracer.cpp
  histogram_counts.cpp
  pixel_maps.cpp
  range.cpp
  threshold.cpp
  tone_curve.cpp)
