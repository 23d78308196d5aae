# The Debian package: `cpack -G DEB` in the build folder writes embedora_VERSION_ARCH.deb.
include(GNUInstallDirs)

set(EMBEDORA_CONTACT "packages@${EMBEDORA_WEB_DOMAIN}")

# Debian wants the licence as a machine-readable copyright file and a compressed changelog in
# the package's document folder.
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_BINARY_DIR}/package/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND ${GZIP} -9 -n -f -k ${CMAKE_BINARY_DIR}/package/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog
  VERBATIM)
add_custom_target(embedora_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME embedora)
set(CPACK_PACKAGE_VENDOR Embedora)
set(CPACK_PACKAGE_CONTACT "Embedora <${EMBEDORA_CONTACT}>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "embed images into CSS style sheets as Base64 data URIs")
# Lines of the long description stay under 80 columns, as Debian wants.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Embedora is a desktop tool for web authors. Collect image files in a list"
  "and it writes a CSS style sheet in which every image becomes one class,"
  "named after the file, with its pixel width and height and the image inline"
  "as a Base64 data URI. The sheet can be saved, copied to the clipboard or"
  "embedded in a self-contained XHTML gallery page."
  "."
  "Around that it offers text codecs (Base64, URL, hexadecimal), a Base64 file"
  "encoder and decoder, and HTML5 audio and video markup generators. The"
  "command line program embedora-cli gives build scripts the same engine.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${HomePageURL})
# The libraries the binaries link come from dpkg-shlibdeps; Qt loads the rest at run time as
# plugins: the SVG icon engine for every icon, and TIFF among the image formats.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-image-formats-plugins")
# Help Contents and the web links open a browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-staging.cmake)

include(CPack)
