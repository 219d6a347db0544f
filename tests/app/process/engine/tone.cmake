cx_add_test(test_process_tone
  SOURCES
    tone/curve_tracer_test.cpp
    tone/histogram_counts_test.cpp
    tone/range_test.cpp
    tone/threshold_test.cpp
    tone/tone_curve_test.cpp
  LIBS cx_process_engine)
