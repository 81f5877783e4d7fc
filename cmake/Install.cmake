# What `cmake --install` puts where, besides the program and its tool links
# (ui/CMakeLists.txt, cmake/ImageTools.cmake), under any prefix and DESTDIR:
#
#   <prefix>/lib/tessaly/tessaly, composite, convert, type.xml, policy.xml, sRGB.icc (a link)
#   <prefix>/lib/tessaly/tessaly.installed   the mark that keeps settings per user
#   <prefix>/bin/tessaly                 relative link to ../lib/tessaly/tessaly
#   <prefix>/share/applications/tessaly.desktop
#   <prefix>/share/metainfo/example.tessaly.Tessaly.metainfo.xml
#   <prefix>/share/icons/hicolor/<N>x<N>/apps/tessaly.png, scalable/apps/tessaly.svg
#   <prefix>/share/man/man1/tessaly.1.gz
#   <prefix>/share/doc/tessaly/copyright, changelog.gz   (the Debian package)
#
# The program finds its tools beside the real executable: Qt takes the
# executable's path from /proc/self/exe, which the link on the PATH resolves to.
# On Windows the installer lays the program out; nothing here applies.

if(WIN32)
    return()
endif()

set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_generated ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_generated})

# <prefix>/bin/tessaly, as a link relative to the bin folder.
file(RELATIVE_PATH _to_program "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${TESSALY_INSTALL_PROGRAMDIR}/tessaly")
install(CODE "
    set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    message(STATUS \"Installing: \${_bin}/tessaly -> ${_to_program}\")
    file(MAKE_DIRECTORY \"\${_bin}\")
    file(CREATE_LINK \"${_to_program}\" \"\${_bin}/tessaly\" SYMBOLIC)
")

# The mark of an installed program: its first line names the folder the
# program is installed in (without DESTDIR, as it will run), where each user's
# settings are their own file and a tessaly.ini beside it is only read (also
# when root runs it). A copy of the folder elsewhere is a portable copy.
install(CODE "
    set(_folder \"\${CMAKE_INSTALL_PREFIX}/${TESSALY_INSTALL_PROGRAMDIR}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${_folder}/tessaly.installed\")
    file(WRITE \"\$ENV{DESTDIR}\${_folder}/tessaly.installed\"
         \"\${_folder}\\nThis Tessaly is installed in the folder above: each user's settings are their own file.\\n\")
")

# Desktop integration.
install(FILES ${_packaging}/tessaly.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_packaging}/example.tessaly.Tessaly.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(_size 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/tessaly-${_size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
            RENAME tessaly.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/tessaly.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual page and, for the package, the Debian changelog, compressed the
# way Debian wants them: gzip -9 without a name or time stamp.
find_program(GZIP gzip)
function(tessaly_gzip source target)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    execute_process(COMMAND ${GZIP} -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "gzip ${source} failed")
    endif()
endfunction()
if(GZIP)
    tessaly_gzip(${_packaging}/tessaly.1 ${_generated}/tessaly.1.gz)
    install(FILES ${_generated}/tessaly.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(TESSALY_DEB_PACKAGE)
        tessaly_gzip(${_packaging}/changelog ${_generated}/changelog.gz)
        install(FILES ${_packaging}/copyright ${_generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaly)
    endif()
elseif(TESSALY_DEB_PACKAGE)
    message(FATAL_ERROR "gzip is needed to build the Debian package")
endif()
