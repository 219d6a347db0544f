cx_add_test(test_process_basic CV SOURCES basic/dib_basic_test.cpp basic/dib_rotate_test.cpp basic/dib_mat_test.cpp
            LIBS cx_process_engine cx_dib_mat)
