# The Debian package, built by scripts/package.sh with CPack's DEB generator:
# tessaly_<version>_amd64.deb. Its dependencies are the shared libraries the
# program links (Qt 6 Widgets and what it needs, found by dpkg-shlibdeps) and
# what it runs or draws with: the image tools, the font that answers to
# "Arial" in the text watermark, the Tahoma-compatible window font, and the
# sRGB colour profile CMYK pictures are turned into sRGB through.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tessaly)
set(CPACK_PACKAGE_CONTACT "Tessaly <support@tessaly.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "put a picture or text watermark on many photos at once")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tessaly.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "imagemagick, fonts-liberation, fonts-wine, icc-profiles-free")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tessaly marks a whole folder of photos in one go. In one window you pick
the folder and the photos in it, a destination folder, and either a PNG
picture, blended in at an opacity from 0 to 100 %, or a line of text; you
place the mark on one of nine spots of a 3 x 3 grid and choose whether the
copies keep their names or get a prefix.
.
Each photo is processed by ImageMagick's composite or convert. The last
configuration is kept in ~/.config/tessaly and offered at the next start.")

include(CPack)
