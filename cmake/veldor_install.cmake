# Install rules: the libraries below the application with their headers, the public header
# <veldor/veldor.h>, and a package configuration so that another program can find_package(veldor) and
# link veldor::veldor.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(veldor_library INTERFACE)
set_target_properties(veldor_library PROPERTIES EXPORT_NAME veldor)
target_link_libraries(veldor_library INTERFACE veldor_registration)
target_include_directories(veldor_library INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                                    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(veldor::veldor ALIAS veldor_library)

set(veldor_installed_floors kernel geometry imaging gpu pose registration)
set(veldor_installed_targets veldor_library)
foreach(floor ${veldor_installed_floors})
  list(APPEND veldor_installed_targets veldor_${floor})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${floor}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/veldor/${floor}
          FILES_MATCHING PATTERN "*.h")
endforeach()
install(TARGETS ${veldor_installed_targets} EXPORT veldorTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/veldor)
install(FILES ${PROJECT_SOURCE_DIR}/include/veldor/veldor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/veldor)
install(EXPORT veldorTargets NAMESPACE veldor:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/veldor)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/veldorConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/veldorConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/veldor)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veldorConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veldorConfig.cmake ${PROJECT_BINARY_DIR}/veldorConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/veldor)
