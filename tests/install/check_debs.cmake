# cmake -P: checks the Debian packages of the build in BUILD_DIR. Without DEB_DIR it first makes
# them with CPack under WORK_DIR; `./run package` passes the directory it made them in.
#  - exactly the two packages, named and versioned as the build's CPackConfig.cmake says;
#  - the library package holds only the shared library, the -dev package the rest of what
#    `cmake --install` puts down, and no installed file is in neither;
#  - the library package depends on the package of every shared library it needs (libjpeg62-
#    turbo among them), the -dev package on the same version of the library package, and no
#    header needs libjpeg's own headers (the -dev package does not depend on them);
#  - apt accepts them (a simulated `apt-get install ./file.deb`);
#  - unpacked into a scratch root, both clients build and run against it, through the CMake
#    package and through pkg-config.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/clients.cmake")
include("${BUILD_DIR}/CPackConfig.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(tools dpkg-deb dpkg readelf)
if(NOT DEB_DIR)
  list(APPEND tools dpkg-shlibdeps file)
endif()
foreach(tool IN LISTS tools)
  find_program(tool_${tool} ${tool})
  if(NOT tool_${tool})
    message(STATUS "SKIPPED: ${tool} is not installed (Debian's dpkg, dpkg-dev, binutils and "
                   "file make and read the packages)")
    return()
  endif()
endforeach()
if(NOT DEB_DIR)
  set(DEB_DIR "${WORK_DIR}/made")
  orv_run("cpack" "${CMAKE_CPACK_COMMAND}" --config "${BUILD_DIR}/CPackConfig.cmake"
          -B "${DEB_DIR}")
endif()

orv_run("dpkg --print-architecture" dpkg --print-architecture)
string(STRIP "${orv_run_output}" arch)
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(lib_pkg "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}")
set(dev_pkg "${CPACK_DEBIAN_DEV_PACKAGE_NAME}")
file(STRINGS "${BUILD_DIR}/CMakeCache.txt" libdir REGEX "^CMAKE_INSTALL_LIBDIR:")
string(REGEX REPLACE "^[^=]*=" "" libdir "${libdir}")
set(libdir "usr/${libdir}")
string(REGEX MATCH "^[0-9]+" major "${CPACK_PACKAGE_VERSION}")

file(GLOB debs RELATIVE "${DEB_DIR}" "${DEB_DIR}/*.deb")
list(SORT debs)
set(expected "${dev_pkg}_${version}_${arch}.deb" "${lib_pkg}_${version}_${arch}.deb")
list(SORT expected)
if(NOT debs STREQUAL expected)
  message(FATAL_ERROR "packages in ${DEB_DIR}: '${debs}', expected '${expected}'")
endif()

# Each package unpacked alone (for its file list) and both into one root (for the clients).
function(unpack pkg root)
  orv_run("dpkg-deb -x ${pkg}" dpkg-deb -x "${DEB_DIR}/${pkg}_${version}_${arch}.deb" "${root}")
endfunction()
function(files_below root out)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
foreach(pkg lib dev)
  unpack(${${pkg}_pkg} "${WORK_DIR}/${pkg}")
  unpack(${${pkg}_pkg} "${WORK_DIR}/root")
  files_below("${WORK_DIR}/${pkg}" ${pkg}_files)
  orv_run("dpkg-deb -f" dpkg-deb -f "${DEB_DIR}/${${pkg}_pkg}_${version}_${arch}.deb" Depends)
  string(STRIP "${orv_run_output}" ${pkg}_depends)
  # The package names alone, alternatives included.
  string(REGEX REPLACE " *\\([^)]*\\)" "" names "${${pkg}_depends}")
  string(REGEX REPLACE " *[,|] *" ";" ${pkg}_depend_names "${names}")
endforeach()

# The file lists.
set(so "${libdir}/liborv_coredll.so")
set(want_lib "${so}.${CPACK_PACKAGE_VERSION}" "${so}.${major}")
list(SORT want_lib)
if(NOT lib_files STREQUAL want_lib)
  message(FATAL_ERROR "${lib_pkg} holds '${lib_files}', expected '${want_lib}'")
endif()
set(cmake_dir "${libdir}/cmake/orv_coredll")
foreach(f usr/include/orv/orv.h "${so}" "${libdir}/pkgconfig/orv_coredll.pc"
          "${cmake_dir}/orv_coredllConfig.cmake" "${cmake_dir}/orv_coredllConfigVersion.cmake"
          "${cmake_dir}/orv_coredllTargets.cmake")
  if(NOT f IN_LIST dev_files)
    message(FATAL_ERROR "${dev_pkg} lacks ${f}")
  endif()
endforeach()
orv_run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}"
        --prefix "${WORK_DIR}/installed/usr")
files_below("${WORK_DIR}/installed" installed)
set(packaged ${lib_files} ${dev_files})
foreach(f IN LISTS installed)
  if(NOT f IN_LIST packaged)
    message(FATAL_ERROR "${f} is installed but in neither package (an install() rule without "
                        "COMPONENT runtime or dev?)")
  endif()
endforeach()
foreach(f IN LISTS dev_files)
  if(f MATCHES "^usr/include/.*\\.h$")
    file(STRINGS "${WORK_DIR}/dev/${f}" jpeg_include
         REGEX "#include *[<\"](jpeglib|jerror|jconfig|jmorecfg)\\.h[>\"]")
    if(jpeg_include)
      message(FATAL_ERROR "${f} includes libjpeg's headers: ${jpeg_include} (the -dev package "
                          "would need to depend on libjpeg62-turbo-dev)")
    endif()
  endif()
endforeach()

# The dependencies.
string(REPLACE ", " ";" dev_entries "${dev_depends}")
if(NOT "${lib_pkg} (= ${version})" IN_LIST dev_entries)
  message(FATAL_ERROR "${dev_pkg} should depend on ${lib_pkg} (= ${version}): '${dev_depends}'")
endif()
orv_run("readelf -d" readelf -d "${WORK_DIR}/lib/${so}.${CPACK_PACKAGE_VERSION}")
string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" needed "${orv_run_output}")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" soname "${entry}")
  execute_process(COMMAND dpkg -S "*/${soname}" OUTPUT_VARIABLE owners RESULT_VARIABLE rc
                  ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "no installed package holds ${soname}, which the library needs")
  endif()
  string(REGEX MATCHALL "(^|\n)[^:\n]+" owners "${owners}")
  string(REGEX REPLACE "(^|;)\n" "\\1" owners "${owners}")
  list(REMOVE_DUPLICATES owners)
  set(covered FALSE)
  foreach(owner IN LISTS owners)
    if(owner IN_LIST lib_depend_names)
      set(covered TRUE)
      message(STATUS "needs ${soname}: depends on ${owner}")
      break()
    endif()
  endforeach()
  if(NOT covered)
    message(FATAL_ERROR "the library needs ${soname} (package ${owners}) but ${lib_pkg} depends "
                        "only on '${lib_depends}'")
  endif()
endforeach()

# apt resolves both packages' dependencies (a simulation: nothing is installed).
find_program(apt_get apt-get)
if(apt_get)
  orv_run("apt-get install --simulate" "${apt_get}" install --simulate
          "${DEB_DIR}/${lib_pkg}_${version}_${arch}.deb"
          "${DEB_DIR}/${dev_pkg}_${version}_${arch}.deb")
else()
  message(STATUS "apt-get is not installed: the packages' installation is not simulated")
endif()

# The clients, against the unpacked root only.
orv_cmake_clients("${WORK_DIR}/root/usr" "${WORK_DIR}/clients")
orv_pkgconfig_clients("${WORK_DIR}/root/${libdir}/pkgconfig" "${WORK_DIR}/root"
                      "${WORK_DIR}/clients")
message(STATUS "${lib_pkg} depends on: ${lib_depends}")
message(STATUS "${dev_pkg} depends on: ${dev_depends}")
