# What `cmake --install <build> --prefix P` puts under P for programs outside
# the tree: the public headers, libyvo.so with its soname links, a pkg-config
# file (yvo.pc) and a CMake package (find_package(yvo) -> yvo::yvo).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(YVO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/yvo)

install(TARGETS yvo EXPORT yvoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/yvo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

install(EXPORT yvoTargets NAMESPACE yvo:: DESTINATION ${YVO_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/yvoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/yvoConfig.cmake INSTALL_DESTINATION ${YVO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/yvoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/yvoConfig.cmake ${PROJECT_BINARY_DIR}/yvoConfigVersion.cmake
  DESTINATION ${YVO_INSTALL_CMAKEDIR})

# The prefix is taken from the file's own place, so the installed tree can be
# moved (pcfiledir is pkg-config's folder of the .pc file).
file(RELATIVE_PATH YVO_PC_TO_PREFIX
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" YVO_PC_TO_PREFIX "${YVO_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/yvo.pc.in ${PROJECT_BINARY_DIR}/yvo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/yvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
