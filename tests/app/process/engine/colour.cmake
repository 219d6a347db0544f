cx_add_test(test_process_colour
  SOURCES
    colour/colour_fixtures.cpp
    colour/colour_models_test.cpp
    colour/colour_adjust_test.cpp
    colour/hsi_shift_test.cpp
    colour/colour_quantize_test.cpp
    colour/pseudo_colour_test.cpp
  LIBS cx_process_engine)
