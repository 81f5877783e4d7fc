# Puts the two ImageMagick programs beside the built executable, as links to
# Debian's own binaries by their full paths (never whatever comes first on the
# PATH), and writes the type map that makes the font "Arial" resolve to the
# Arial-compatible font fontconfig picks for it.
#
# On Windows the tools are delivered beside the executable by the installer and
# find the system's Arial themselves; nothing is done here.

if(WIN32)
    return()
endif()

set(TESSALY_COMPOSITE "/usr/bin/composite" CACHE FILEPATH "ImageMagick composite linked beside the program")
set(TESSALY_CONVERT "/usr/bin/convert" CACHE FILEPATH "ImageMagick convert linked beside the program")

set(_bin ${CMAKE_BINARY_DIR}/bin)
file(MAKE_DIRECTORY ${_bin})
file(CREATE_LINK ${TESSALY_COMPOSITE} ${_bin}/composite SYMBOLIC)
file(CREATE_LINK ${TESSALY_CONVERT} ${_bin}/convert SYMBOLIC)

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

install(FILES ${_bin}/type.xml DESTINATION bin)
install(CODE "
    file(CREATE_LINK ${TESSALY_COMPOSITE} \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/composite SYMBOLIC)
    file(CREATE_LINK ${TESSALY_CONVERT} \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/convert SYMBOLIC)
")
