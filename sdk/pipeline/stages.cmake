# Tone and colour, white balance, colour temperature, histogram and vignette.
list(APPEND VEXOLAR_PIPELINE_SOURCES
  camera_isp.cpp
  colour_temperature.cpp
  histogram.cpp
  tone_colour.cpp
  vignette.cpp
  white_balance.cpp
)
