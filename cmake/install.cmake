# What `cmake --install` puts in place: the library with its versioned name, the public
# headers, a pkg-config file and a CMake package for callers, zrnctl with its man page and
# bash completion (its trace catalogue is installed where the build makes it, in
# tools/zrnctl). Everything the installed files refer to is relative to where they are, so
# one build installs into any prefix (and into the Debian package, cmake/packaging.cmake).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The stand-ins for the client's settings store and crypto SDK are the module's private
# libraries, not for other programs to link: they live in a folder of the module's own,
# which the module and the tool find relative to themselves.
set(ZRN_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zrnconfigmanager)

set_target_properties(zrnconfigmanager hlv_settings hlv_sslsdk PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(zrnconfigmanager PROPERTIES INSTALL_RPATH "\$ORIGIN/zrnconfigmanager")

# A caller's C++ needs C++17 for the headers; the exported target says so.
target_compile_features(zrnconfigmanager INTERFACE cxx_std_17)
install(TARGETS zrnconfigmanager EXPORT ZrnConfigManagerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# In the CMake package too, as what the module needs at run time (the linker of a caller
# looks for them), but with no headers for callers.
foreach(private hlv_settings hlv_sslsdk)
  get_target_property(zrn_private_includes ${private} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${private} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$<BUILD_INTERFACE:${zrn_private_includes}>")
endforeach()
install(TARGETS hlv_settings hlv_sslsdk EXPORT ZrnConfigManagerTargets
  LIBRARY DESTINATION ${ZRN_PRIVATE_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zrn DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# pkg-config: the prefix is the one the installation is made with (`cmake --install
# --prefix`, or the package's), so the file is written when it is installed, straight to
# its place: two installations at once (the install tests) share nothing in the build tree.
set(ZRN_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zrnconfigmanager.pc.in ${PROJECT_BINARY_DIR}/install/zrnconfigmanager.pc.in @ONLY)
install(CODE "
  set(zrn_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/zrnconfigmanager.pc\")
  message(STATUS \"Installing: \${zrn_pc}\")
  configure_file(\"${PROJECT_BINARY_DIR}/install/zrnconfigmanager.pc.in\" \"\${zrn_pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zrn_pc}\")" COMPONENT development)

# find_package(ZrnConfigManager) gives the imported target ZrnConfigManager::zrnconfigmanager.
set(zrn_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ZrnConfigManager)
install(EXPORT ZrnConfigManagerTargets NAMESPACE ZrnConfigManager:: DESTINATION ${zrn_package_dir} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZrnConfigManagerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/ZrnConfigManagerConfig.cmake INSTALL_DESTINATION ${zrn_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/ZrnConfigManagerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/ZrnConfigManagerConfig.cmake
              ${PROJECT_BINARY_DIR}/install/ZrnConfigManagerConfigVersion.cmake
        DESTINATION ${zrn_package_dir} COMPONENT development)

if(ZRN_BUILD_TOOLS)
  file(RELATIVE_PATH zrn_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(zrnctl PROPERTIES
    INSTALL_RPATH "\$ORIGIN/${zrn_bin_to_lib};\$ORIGIN/${zrn_bin_to_lib}/zrnconfigmanager")
  install(TARGETS zrnctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  set(zrn_man_page ${PROJECT_BINARY_DIR}/install/zrnctl.1.gz)
  add_custom_command(OUTPUT ${zrn_man_page}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/tools/zrnctl/zrnctl.1 > ${zrn_man_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/zrnctl/zrnctl.1 VERBATIM)
  add_custom_target(zrnctl_man_page ALL DEPENDS ${zrn_man_page})
  install(FILES ${zrn_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/zrnctl/zrnctl.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zrnctl COMPONENT tool)
endif()
