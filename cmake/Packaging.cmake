# The Debian package, made by CPack from the install rules
# (scripts/package.sh). Library dependencies are read from the binaries by
# dpkg-shlibdeps; what the program needs beyond its libraries is listed here.
set(JDSALES_PACKAGE_MAINTAINER "jdsales developers <jdsales@example.org>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME jdsales)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monthly sales of JD products, from the merchant back office")
set(CPACK_PACKAGE_DESCRIPTION
  "A desktop tool for sellers on the JD online store. The seller logs in to
the merchant back office in the tool's built-in browser; the tool keeps the
login and, for a product link or SKU (one, or a pasted list), shows the
advertising platform's audience estimate as the product's monthly sales and
copies it to the clipboard.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${JDSALES_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${JDSALES_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/jdsales/jdsales)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows' Chinese text needs a CJK font, HTTPS needs the CA certificates,
# and the browser's web processes run in a bubblewrap sandbox.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-zenhei, ca-certificates, bubblewrap")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
