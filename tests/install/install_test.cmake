# cmake -P: installs the build in BUILD_DIR into a scratch prefix under WORK_DIR and builds the
# clients against that copy only. MODE=cmake uses the CMake package in place; MODE=pkgconfig
# first moves the installed tree elsewhere, since the .pc file must find its prefix from its
# own location. LIBDIR is the build's CMAKE_INSTALL_LIBDIR.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/clients.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
orv_run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
if(MODE STREQUAL "cmake")
  orv_cmake_clients("${prefix}" "${WORK_DIR}")
else()
  set(moved "${WORK_DIR}/moved")
  file(RENAME "${prefix}" "${moved}")
  orv_pkgconfig_relocatable("${moved}/${LIBDIR}/pkgconfig" relocatable)
  if(NOT relocatable)
    message(STATUS "SKIPPED: built with ORV_PKGCONFIG_RELOCATABLE=OFF, the pkg-config file names "
                   "the configured prefix and cannot follow an install elsewhere")
    return()
  endif()
  orv_pkgconfig_clients("${moved}/${LIBDIR}/pkgconfig" "${moved}" "${WORK_DIR}")
endif()
