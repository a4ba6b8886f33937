# `cmake --build build --target debian_packages` makes the Debian packages of what
# cmake/install.cmake installs, in build/packages: libzrnconfigmanager1 (the library and its
# private libraries, component runtime), libzrnconfigmanager-dev (headers, the link to the
# library, pkg-config file and CMake package, component development) and zrnctl (the tool,
# its man page, completion and trace catalogue, component tool). They replace the one
# package zrnconfigmanager that the build used to make. packaging/debian/make_packages.sh
# stages each component under /usr and lets Debian's own tools read the dependencies off the
# binaries and write the control files.
set(ZRN_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the packages, after the project's version")
set(ZRN_DEBIAN_VERSION ${PROJECT_VERSION}-${ZRN_DEBIAN_REVISION})
foreach(template changelog shlibs shlibs.local)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${template}.in
                 ${PROJECT_BINARY_DIR}/packaging/debian/${template} @ONLY)
endforeach()

# The packages hold the tool, so they are made only where the tool is built.
if(ZRN_BUILD_TOOLS)
  add_custom_target(debian_packages
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/debian/make_packages.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
            ${PROJECT_BINARY_DIR}/packages
    COMMENT "Making the Debian packages in ${PROJECT_BINARY_DIR}/packages"
    VERBATIM USES_TERMINAL)
  add_dependencies(debian_packages zrnconfigmanager hlv_settings hlv_sslsdk zrnctl zrnctl_man_page zrn_trace_catalogue)
endif()
