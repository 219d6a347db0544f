cx_add_test(test_process_basic SOURCES basic/dib_basic_test.cpp LIBS cx_process_engine)
