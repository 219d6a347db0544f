# Installing and packaging.
#
# The program keeps its private libraries and data files in one folder,
# <prefix>/lib/corvalux: it loads the camera SDKs from its own folder only and
# finds its configuration file by its own name (corvalux.exml beside
# corvalux). Each edition is the same program under its own name, so the
# astronomy edition is a hard link, corvalux-astronomy, with its own
# corvalux-astronomy.exml. <prefix>/bin holds links to both.
#
# The camera SDK is also a library for other programs: libvexolar.so.1 in the
# usual library folder with its header and a pkg-config file; the program's
# folder links to it.
include(GNUInstallDirs)

set(CX_APP_INSTALL_DIR lib/corvalux)

install(TARGETS corvalux framix jorvane lirrak pixstore pixstore_cv pixstore_dialog
        RUNTIME DESTINATION ${CX_APP_INSTALL_DIR}
        LIBRARY DESTINATION ${CX_APP_INSTALL_DIR})
install(TARGETS vexolar LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Links are made at install time, relative, so an installed tree can move.
file(RELATIVE_PATH cx_app_to_libdir /p/${CX_APP_INSTALL_DIR} /p/${CMAKE_INSTALL_LIBDIR})
install(CODE "
  set(app \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CX_APP_INSTALL_DIR}\")
  file(CREATE_LINK \"\${app}/corvalux\" \"\${app}/corvalux-astronomy\" COPY_ON_ERROR)
  file(CREATE_LINK \"${cx_app_to_libdir}/libvexolar.so.${CX_VEXOLAR_SOVERSION}\" \"\${app}/libvexolar.so\" SYMBOLIC)
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  foreach(name corvalux corvalux-astronomy)
    file(CREATE_LINK \"../${CX_APP_INSTALL_DIR}/\${name}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${name}\" SYMBOLIC)
  endforeach()
")

# The data files each edition finds by its program's name.
install(FILES ${CMAKE_BINARY_DIR}/config/microscopy/corvalux.exml DESTINATION ${CX_APP_INSTALL_DIR})
install(FILES ${CMAKE_BINARY_DIR}/config/astronomy/corvalux.exml DESTINATION ${CX_APP_INSTALL_DIR}
        RENAME corvalux-astronomy.exml)
install(FILES ${CMAKE_SOURCE_DIR}/app/resources/dye/corvalux.dye DESTINATION ${CX_APP_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/app/resources/dye/corvalux.dye DESTINATION ${CX_APP_INSTALL_DIR}
        RENAME corvalux-astronomy.dye)

# The SDK's header and what it includes, under one folder of their own.
set(cx_sdk_include ${CMAKE_INSTALL_INCLUDEDIR}/vexolar)
install(FILES ${CMAKE_SOURCE_DIR}/include/vexolar.h DESTINATION ${cx_sdk_include})
install(FILES ${CMAKE_SOURCE_DIR}/platform/win/hresult.h ${CMAKE_SOURCE_DIR}/platform/win/win_types.h
        DESTINATION ${cx_sdk_include}/platform/win)
install(FILES ${CMAKE_SOURCE_DIR}/sdk/pipeline/pipeline_settings.h DESTINATION ${cx_sdk_include}/sdk/pipeline)
file(RELATIVE_PATH cx_pc_to_prefix /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
configure_file(${CMAKE_SOURCE_DIR}/sdk/vexolar.pc.in ${CMAKE_BINARY_DIR}/vexolar.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/vexolar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Camera access for the user at the seat.
install(FILES ${CMAKE_SOURCE_DIR}/sdk/udev/60-vexolar.rules DESTINATION lib/udev/rules.d)

# The desktop: a launcher per edition, the icon, the software-centre entry.
install(FILES ${CMAKE_SOURCE_DIR}/app/resources/desktop/org.corvalux.Corvalux.desktop
              ${CMAKE_SOURCE_DIR}/app/resources/desktop/org.corvalux.CorvaluxAstronomy.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/app/resources/desktop/org.corvalux.Corvalux.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/app/resources/icons/corvalux.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# `make package`: a Debian package whose dependencies dpkg-shlibdeps reads
# from the installed binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvalux)
set(CPACK_PACKAGE_VENDOR Nambrix)
set(CPACK_PACKAGE_CONTACT "Corvalux developers <corvalux@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Imaging for microscope and telescope cameras")
set(CPACK_PACKAGE_DESCRIPTION
    "Live preview and camera control, stills, time-lapse, video, measurement layers with calibration, image processing, focus stacking and more, with the vexolar camera SDK.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Files and folders are opened with the desktop's opener (xdg-open), which
# no binary links against.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
# Scanning and OpenCL on the processor are found at run time.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsane1, pocl-opencl-icd")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
include(CPack)
