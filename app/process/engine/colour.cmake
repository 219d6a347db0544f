# Colour and tone operations, colour models, quantization, pseudo colour.
list(APPEND CX_PROCESS_ENGINE_SOURCES
  colour_adjust.cpp
  colour_models.cpp
  colour_quantize.cpp
  hls_color.cpp
  pseudo_colour.cpp
)
