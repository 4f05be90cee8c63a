# Installs the libraries, their public headers and a CMake package, so that
# another project can say
#   find_package(Pixoran REQUIRED)
#   target_link_libraries(app PRIVATE Pixoran::writers Pixoran::imaging)
include(CMakePackageConfigHelpers)

get_property(pixoran_libraries GLOBAL PROPERTY PIXORAN_LIBRARIES)
install(TARGETS ${pixoran_libraries}
        EXPORT PixoranTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(library IN LISTS pixoran_libraries)
  get_target_property(folder ${library} SOURCE_DIR)
  install(DIRECTORY ${folder}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

set(PIXORAN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Pixoran)
install(EXPORT PixoranTargets NAMESPACE Pixoran:: DESTINATION ${PIXORAN_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PixoranConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/PixoranConfig.cmake
                              INSTALL_DESTINATION ${PIXORAN_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PixoranConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PixoranConfig.cmake
              ${PROJECT_BINARY_DIR}/PixoranConfigVersion.cmake
        DESTINATION ${PIXORAN_PACKAGE_DIR})
