# Puts the two ImageMagick programs beside the built executable, as links to
# Debian's own binaries by their full paths (never whatever comes first on the
# PATH), writes the type map that makes the font "Arial" resolve to the
# Arial-compatible font fontconfig picks for it, and puts the resource policy
# (policy.xml) that lets the tools work on panoramas and big scans beside them,
# with a link to the sRGB colour profile (sRGB.icc, from icc-profiles-free)
# that CMYK pictures with a profile of their own are turned into sRGB through.
#
# On Windows the tools are delivered beside the executable by the installer and
# find the system's Arial themselves; nothing is done here.

if(WIN32)
    return()
endif()

set(TESSALY_COMPOSITE "/usr/bin/composite" CACHE FILEPATH "ImageMagick composite linked beside the program")
set(TESSALY_CONVERT "/usr/bin/convert" CACHE FILEPATH "ImageMagick convert linked beside the program")
set(TESSALY_SRGB_PROFILE "/usr/share/color/icc/sRGB.icc" CACHE FILEPATH
    "sRGB colour profile linked beside the program")

set(_bin ${CMAKE_BINARY_DIR}/bin)
file(MAKE_DIRECTORY ${_bin})
file(CREATE_LINK ${TESSALY_COMPOSITE} ${_bin}/composite SYMBOLIC)
file(CREATE_LINK ${TESSALY_CONVERT} ${_bin}/convert SYMBOLIC)
if(NOT EXISTS "${TESSALY_SRGB_PROFILE}")
    # The program then turns CMYK into sRGB without the pictures' profiles.
    message(WARNING "No sRGB colour profile at ${TESSALY_SRGB_PROFILE}; install icc-profiles-free")
endif()
file(CREATE_LINK ${TESSALY_SRGB_PROFILE} ${_bin}/sRGB.icc SYMBOLIC)

set(TESSALY_ARIAL_FILE "")
find_program(FC_MATCH fc-match)
if(FC_MATCH)
    execute_process(COMMAND ${FC_MATCH} -f "%{file}" Arial
                    OUTPUT_VARIABLE TESSALY_ARIAL_FILE OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _fc_result)
endif()
if(NOT TESSALY_ARIAL_FILE OR NOT EXISTS "${TESSALY_ARIAL_FILE}")
    set(TESSALY_ARIAL_FILE /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf)
endif()
if(NOT EXISTS "${TESSALY_ARIAL_FILE}")
    message(WARNING "No Arial-compatible font found; install fonts-liberation")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/type.xml.in ${_bin}/type.xml @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/policy.xml ${_bin}/policy.xml COPYONLY)
install(FILES ${_bin}/policy.xml DESTINATION ${TESSALY_INSTALL_PROGRAMDIR} COMPONENT cli)

# Installed, the links and the type map go beside the installed executables;
# they belong to the console program's part (the window's part needs it).
# An install for this machine keeps the font fc-match found; the Debian package
# names the file of fonts-liberation, which it depends on. The package's links
# are relative (a link inside /usr to a file inside /usr); other installs keep
# the full paths, so that a staged (DESTDIR) copy finds the machine's tools.
if(TESSALY_DEB_PACKAGE)
    set(TESSALY_ARIAL_FILE /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/type.xml.in ${CMAKE_BINARY_DIR}/install/type.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/install/type.xml DESTINATION ${TESSALY_INSTALL_PROGRAMDIR} COMPONENT cli)
else()
    install(FILES ${_bin}/type.xml DESTINATION ${TESSALY_INSTALL_PROGRAMDIR} COMPONENT cli)
endif()
set(_links)
foreach(_name composite convert sRGB.icc)
    if(_name STREQUAL "sRGB.icc")
        set(_tool ${TESSALY_SRGB_PROFILE})
    else()
        string(TOUPPER ${_name} _upper)
        set(_tool ${TESSALY_${_upper}})
    endif()
    if(TESSALY_DEB_PACKAGE)
        # The package's prefix is known now; a staging folder must not show in the link.
        file(RELATIVE_PATH _tool ${CMAKE_INSTALL_PREFIX}/${TESSALY_INSTALL_PROGRAMDIR} ${_tool})
    endif()
    list(APPEND _links "${_name}=${_tool}")
endforeach()
install(CODE "
    set(_folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TESSALY_INSTALL_PROGRAMDIR}\")
    file(MAKE_DIRECTORY \"\${_folder}\")
    foreach(_link ${_links})
        string(REPLACE \"=\" \";\" _link \"\${_link}\")
        list(GET _link 0 _name)
        list(GET _link 1 _tool)
        message(STATUS \"Installing: \${_folder}/\${_name} -> \${_tool}\")
        file(CREATE_LINK \"\${_tool}\" \"\${_folder}/\${_name}\" SYMBOLIC)
    endforeach()
" COMPONENT cli)
