# Debian packages made by CPack from the install components (`./run package`):
#   liborv-coredll<major>  the shared library; its dependencies (libjpeg62-turbo, the C and
#                          C++ run-time) come from dpkg-shlibdeps, and it carries a shlibs
#                          file and the ldconfig trigger
#   liborv-coredll-dev     headers, liborv_coredll.so, the CMake package and the pkg-config
#                          file; depends on the exact same version of the library package
# Configure with -DCMAKE_INSTALL_PREFIX=/usr for the Debian layout (lib/<multiarch>).
# tests/install/check_debs.cmake checks what the packages hold.
set(ORV_PACKAGE_CONTACT "orv_coredll developers" CACHE STRING
    "Maintainer field of the Debian packages")
set(ORV_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME liborv-coredll)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ORV_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORV_PACKAGE_RELEASE})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME liborv-coredll${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "C++17 core library of geometry and triangle-mesh algorithms
liborv_coredll: strings, arrays, maps, bit streams and entropy coders, files and threads;
geometry value types, matrices and eigen solvers, cameras, fitting and triangulation;
symbol tables, XML, HTML and expressions. This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME liborv-coredll-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "C++17 core library of geometry and triangle-mesh algorithms (development files)
Headers, the CMake package (find_package(orv_coredll)) and the pkg-config file
(orv_coredll) for building programs against liborv_coredll.")

include(CPack)
