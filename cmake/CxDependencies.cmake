# Outside libraries, all from Debian's packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base adv aui xrc propgrid html gl net)
# One interface target carries wx's flags, so every wx user compiles alike and
# can share one precompiled header.
add_library(cx_wx INTERFACE)
target_include_directories(cx_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(cx_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_link_libraries(cx_wx INTERFACE ${wxWidgets_LIBRARIES})

find_package(OpenCV 4.6 REQUIRED COMPONENTS core imgproc imgcodecs videoio photo features2d calib3d stitching)
add_library(cx_opencv INTERFACE)
target_include_directories(cx_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(cx_opencv INTERFACE ${OpenCV_LIBS})

pkg_check_modules(CX_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(CX_CFITSIO REQUIRED IMPORTED_TARGET cfitsio)
pkg_check_modules(CX_FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(CX_USB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(CX_XLSX REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(CX_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(CX_SANE REQUIRED IMPORTED_TARGET sane-backends)
pkg_check_modules(CX_OPENCL REQUIRED IMPORTED_TARGET OpenCL)
pkg_check_modules(CX_UDEV REQUIRED IMPORTED_TARGET libudev)
# The toolkit's own text layout library, for keeping laid-out labels.
pkg_check_modules(CX_PANGOCAIRO REQUIRED pangocairo)
find_package(pugixml REQUIRED)
find_package(BZip2 REQUIRED)
find_library(CX_LBFGS_LIB lbfgs REQUIRED)

if(CX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
