# `cpack -G DEB` in the build folder makes one Debian package of what cmake/install.cmake
# installs. Its run-time dependencies are read off the binaries by dpkg-shlibdeps, which
# finds the private libraries in the package through the run paths that name them.
set(CPACK_PACKAGE_NAME zrnconfigmanager)
set(CPACK_PACKAGE_VENDOR "Halvane")
set(CPACK_PACKAGE_CONTACT "Halvane client team <client-team@halvane.example>")
# The pkg-config file takes the prefix the installation is made with, so the package is
# staged with DESTDIR under the prefix it will have on the machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The headers of the classes that take the REST SDK's types include its headers.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS libcpprest-dev)
include(CPack)
