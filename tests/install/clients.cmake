# Shared by the install tests (cmake -P scripts): builds and runs the two client projects
# against an installed copy of the library, through the CMake package or through pkg-config.
#   examples/client  the README's client, built as README says (C++17 from the package)
#   consumer/        a stricter client, built as C++20, that checks the standard is kept
# Callers set CLIENT_DIR (examples/client), TESTS_DIR (tests/install), CXX and GENERATOR.

# orv_run(<what> <command>...): runs a command; fails the test with its output.
function(orv_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  string(STRIP "${out}" out)
  set(orv_run_output "${out}" PARENT_SCOPE)
endfunction()

# orv_cmake_clients(<prefix> <work dir>): find_package(orv_coredll) with the prefix only.
function(orv_cmake_clients prefix work)
  foreach(client client consumer)
    if(client STREQUAL "client")
      set(src "${CLIENT_DIR}")
      set(exe orv_client)
      set(std)
    else()
      set(src "${TESTS_DIR}/consumer")
      set(exe consumer)
      set(std -DCMAKE_CXX_STANDARD=20)
    endif()
    set(bin "${work}/cmake-${client}")
    orv_run("configuring ${client} with CMake" ${CMAKE_COMMAND} -S "${src}" -B "${bin}"
            -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${prefix}"
            -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${std})
    file(STRINGS "${bin}/CMakeCache.txt" found REGEX "^orv_coredll_DIR:")
    string(REGEX REPLACE "^[^=]*=" "" found "${found}")
    string(FIND "${found}" "${prefix}/" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "${client} found the CMake package at '${found}', not in ${prefix}")
    endif()
    orv_run("building ${client} with CMake" ${CMAKE_COMMAND} --build "${bin}")
    orv_run("running ${client} (CMake build)" "${bin}/${exe}")
    message(STATUS "CMake ${client}: ${orv_run_output}")
  endforeach()
endfunction()

# orv_pkgconfig_relocatable(<pkgconfig dir> <out>): whether the .pc file finds its prefix
# from its own location.
function(orv_pkgconfig_relocatable pcdir out)
  file(STRINGS "${pcdir}/orv_coredll.pc" prefix REGEX "^prefix=")
  if(prefix MATCHES "^prefix=\\\${pcfiledir}")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# orv_pkgconfig_clients(<pkgconfig dir> <root> <work dir>): the compiler line the README gives,
# with PKG_CONFIG_PATH set to the directory and an rpath to the library directory; every path
# the flags name must lie under <root>. A .pc file that names a fixed prefix is read as
# unpacked below <root> (PKG_CONFIG_SYSROOT_DIR). When pkg-config is missing, says SKIPPED.
function(orv_pkgconfig_clients pcdir root work)
  find_program(PKG_CONFIG NAMES pkg-config pkgconf)
  if(NOT PKG_CONFIG)
    message(STATUS "SKIPPED: pkg-config is not installed, so the pkg-config clients cannot be built")
    return()
  endif()
  set(ENV{PKG_CONFIG_PATH} "${pcdir}")
  unset(ENV{PKG_CONFIG_LIBDIR})
  orv_pkgconfig_relocatable("${pcdir}" relocatable)
  if(relocatable)
    unset(ENV{PKG_CONFIG_SYSROOT_DIR})
  else()
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "${root}")
  endif()
  orv_run("pkg-config --cflags" ${PKG_CONFIG} --cflags orv_coredll)
  string(STRIP "${orv_run_output}" cflags)
  # Only the include path: a -std flag here would override the client's own standard.
  string(REGEX MATCH "^-I([^ ]+)$" only_include "${cflags}")
  string(FIND "${CMAKE_MATCH_1}" "${root}/" at)
  if(NOT only_include OR NOT at EQUAL 0 OR NOT EXISTS "${CMAKE_MATCH_1}/orv/orv.h")
    message(FATAL_ERROR "pkg-config --cflags should give only the include path: '${cflags}'")
  endif()
  orv_run("pkg-config --libs" ${PKG_CONFIG} --libs orv_coredll)
  string(STRIP "${orv_run_output}" libs)
  orv_run("pkg-config --variable=libdir" ${PKG_CONFIG} --variable=libdir orv_coredll)
  string(STRIP "${orv_run_output}" libdir)
  string(FIND "${libdir}" "${root}/" at)
  if(NOT libs STREQUAL "-L${libdir} -lorv_coredll" OR NOT at EQUAL 0 OR
     NOT EXISTS "${libdir}/liborv_coredll.so")
    message(FATAL_ERROR "pkg-config --libs does not name the installed library: '${libs}'")
  endif()
  separate_arguments(flags UNIX_COMMAND "${cflags} ${libs}")
  file(MAKE_DIRECTORY "${work}")
  orv_run("compiling the client with pkg-config" "${CXX}" -std=c++17 "${CLIENT_DIR}/main.cpp"
          ${flags} "-Wl,-rpath,${libdir}" -o "${work}/pc-client")
  orv_run("running the client (pkg-config build)" "${work}/pc-client")
  message(STATUS "pkg-config client: ${orv_run_output}")
  orv_run("compiling the consumer with pkg-config" "${CXX}" -std=c++20
          -DORV_CONSUMER_CPLUSPLUS=202002L "${TESTS_DIR}/consumer/consumer.cpp" ${flags}
          "-Wl,-rpath,${libdir}" -o "${work}/pc-consumer")
  orv_run("running the consumer (pkg-config build)" "${work}/pc-consumer")
  message(STATUS "pkg-config consumer: ${orv_run_output}")
endfunction()
