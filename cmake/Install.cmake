# What `cmake --install` puts where, besides the program and its tool links
# (ui/CMakeLists.txt, cmake/ImageTools.cmake), under any prefix and DESTDIR:
#
#   <prefix>/lib/tessaly/tessaly, tessaly-cli, composite, convert, type.xml, policy.xml, sRGB.icc (a link)
#   <prefix>/lib/tessaly/tessaly.installed   the mark that keeps settings per user
#   <prefix>/bin/tessaly                 relative link to ../lib/tessaly/tessaly
#   <prefix>/bin/tessaly-cli             relative link to ../lib/tessaly/tessaly-cli
#   <prefix>/share/applications/tessaly.desktop
#   <prefix>/share/metainfo/example.tessaly.Tessaly.metainfo.xml
#   <prefix>/share/icons/hicolor/<N>x<N>/apps/tessaly.png, scalable/apps/tessaly.svg
#   <prefix>/share/man/man1/tessaly.1.gz, tessaly-cli.1.gz
#   <prefix>/share/doc/tessaly/copyright, changelog.gz   (the Debian packages; tessaly-cli's too)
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

# Two parts, which the Debian package ships as two packages: the console
# program with the tools' company (cli), and the window with its desktop
# files (window), which needs the first. A plain install installs both.
#
# <prefix>/bin/tessaly and tessaly-cli, as links relative to the bin folder.
foreach(_program tessaly tessaly-cli)
    if(_program STREQUAL "tessaly")
        set(_component window)
    else()
        set(_component cli)
    endif()
    file(RELATIVE_PATH _to_program "/prefix/${CMAKE_INSTALL_BINDIR}"
         "/prefix/${TESSALY_INSTALL_PROGRAMDIR}/${_program}")
    install(CODE "
        set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        message(STATUS \"Installing: \${_bin}/${_program} -> ${_to_program}\")
        file(MAKE_DIRECTORY \"\${_bin}\")
        file(CREATE_LINK \"${_to_program}\" \"\${_bin}/${_program}\" SYMBOLIC)
    " COMPONENT ${_component})
endforeach()

# The mark of an installed program: its first line names the folder the
# program is installed in (without DESTDIR, as it will run), where each user's
# settings are their own file and a tessaly.ini beside it is only read (also
# when root runs it). A copy of the folder elsewhere is a portable copy.
install(CODE "
    set(_folder \"\${CMAKE_INSTALL_PREFIX}/${TESSALY_INSTALL_PROGRAMDIR}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${_folder}/tessaly.installed\")
    file(WRITE \"\$ENV{DESTDIR}\${_folder}/tessaly.installed\"
         \"\${_folder}\\nThis Tessaly is installed in the folder above: each user's settings are their own file.\\n\")
" COMPONENT cli)

# Desktop integration.
install(FILES ${_packaging}/tessaly.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
install(FILES ${_packaging}/example.tessaly.Tessaly.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT window)
foreach(_size 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/tessaly-${_size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
            RENAME tessaly.png COMPONENT window)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/tessaly.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)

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
    install(FILES ${_generated}/tessaly.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
    tessaly_gzip(${_packaging}/tessaly-cli.1 ${_generated}/tessaly-cli.1.gz)
    install(FILES ${_generated}/tessaly-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
    if(TESSALY_DEB_PACKAGE)
        tessaly_gzip(${_packaging}/changelog ${_generated}/changelog.gz)
        # Each package has its own.
        install(FILES ${_packaging}/copyright ${_generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaly
                COMPONENT window)
        install(FILES ${_packaging}/copyright ${_generated}/changelog.gz
                DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaly-cli COMPONENT cli)
    endif()
elseif(TESSALY_DEB_PACKAGE)
    message(FATAL_ERROR "gzip is needed to build the Debian package")
endif()
