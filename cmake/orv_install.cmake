# Install rules. Two components, so that the Debian packages can split them:
#   runtime  the shared library itself (liborv_coredll.so.N and its real file)
#   dev      headers, the link-time name liborv_coredll.so, the CMake package and the
#            pkg-config file
# The CMake package finds its prefix from its own location, and so does the pkg-config file
# unless ORV_PKGCONFIG_RELOCATABLE is off: an installed tree can be moved or unpacked anywhere.
include(CMakePackageConfigHelpers)

install(TARGETS orv_coredll EXPORT orv_coredllTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(DIRECTORY include/orv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

set(orv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/orv_coredll)
install(EXPORT orv_coredllTargets NAMESPACE orv:: DESTINATION ${orv_cmake_dir} COMPONENT dev)
configure_package_config_file(cmake/orv_coredllConfig.cmake.in
    ${PROJECT_BINARY_DIR}/orv_coredllConfig.cmake
    INSTALL_DESTINATION ${orv_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orv_coredllConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/orv_coredllConfig.cmake
              ${PROJECT_BINARY_DIR}/orv_coredllConfigVersion.cmake
        DESTINATION ${orv_cmake_dir} COMPONENT dev)

# pkg-config: ${pcfiledir} is the directory the .pc file was found in; the prefix is as many
# levels above it as the pkgconfig directory lies below the prefix. An absolute libdir or
# includedir pins that path instead. A distribution package (`./run package`) names its fixed
# prefix, /usr, so that pkg-config leaves the system directories out of the flags.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR NOT ORV_PKGCONFIG_RELOCATABLE)
  set(ORV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH orv_pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" orv_pc_up "${orv_pc_up}")
  set(ORV_PC_PREFIX "\${pcfiledir}/${orv_pc_up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(ORV_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(ORV_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(cmake/orv_coredll.pc.in ${PROJECT_BINARY_DIR}/orv_coredll.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orv_coredll.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
