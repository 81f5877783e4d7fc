# The Debian packages, built by scripts/package.sh with CPack's DEB generator,
# one for each part of the install (cmake/Install.cmake):
#
#   tessaly-cli_<version>_amd64.deb  the console program, the tools' links, their
#                                    type map and policy, the install mark. It
#                                    needs only Qt 6 Core (and what it links, found
#                                    by dpkg-shlibdeps), the image tools, the font
#                                    that answers to "Arial" and the sRGB colour
#                                    profile: a server or a container gets no
#                                    desktop library.
#   tessaly_<version>_amd64.deb      the window and its desktop files: Qt 6 Widgets
#                                    (found by dpkg-shlibdeps), the Tahoma-compatible
#                                    window font, and tessaly-cli of the same
#                                    version, whose folder it shares.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tessaly)
set(CPACK_PACKAGE_CONTACT "Tessaly <support@tessaly.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL window cli)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tessaly.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME tessaly-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "imagemagick, fonts-liberation, icc-profiles-free")
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME tessaly)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "tessaly-cli (= ${PROJECT_VERSION}), fonts-wine")

# The first line of each is the package's synopsis (no summary of its own is
# set, so CPack puts none above it).
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "put a picture or text watermark on many photos at once
Tessaly marks a whole folder of photos in one go. In one window you pick
the folder and the photos in it, a destination folder, and either a PNG
picture, blended in at an opacity from 0 to 100 %, or a line of text; you
place the mark on one of nine spots of a 3 x 3 grid and choose whether the
copies keep their names or get a prefix.
.
Each photo is processed by ImageMagick's composite or convert. The last
configuration is kept in ~/.config/tessaly and offered at the next start.")
set(CPACK_DEBIAN_CLI_DESCRIPTION "watermark photos with a saved Tessaly job, without a window
tessaly-cli runs the batch of the Tessaly window from a shell, a script, a
scheduler or a file manager's action: the job the window saved (or another
settings file), with any value changed for one run, on photos named, listed
or found in the origin folder. Existing copies and originals are left alone
unless asked, so a second run does only what the first did not; a share of
a list can run on each of many machines, with GNU parallel, Slurm or
Kubernetes. The copies are byte for byte those of the window.
.
It needs Qt Core only: no display and no desktop libraries.")

include(CPack)
