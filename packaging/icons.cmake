# SPDX-License-Identifier: MIT
# The package's icon as pictures at the sizes desktops ask for: installed into the hicolor
# icon theme beside the scalable one (no SVG image plugin is needed to show them), and built
# into the program, whose window shows them where no theme has the icon, as in a build tree.
# Included where perlatix-terminal is defined.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_source ${CMAKE_CURRENT_LIST_DIR}/perlatix-terminal.svg)
set(icon_sizes 16 22 24 32 48 64 128 256)
set(icon_files)
foreach(size ${icon_sizes})
    set(icon ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}/perlatix-terminal.png)
    add_custom_command(OUTPUT ${icon}
                       COMMAND ${CMAKE_COMMAND} -E make_directory icons/${size}
                       COMMAND ${RSVG_CONVERT} --width ${size} --height ${size}
                               --output ${icon} ${icon_source}
                       DEPENDS ${icon_source}
                       COMMENT "Drawing the icon at ${size} pixels"
                       VERBATIM)
    list(APPEND icon_files ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
qt_add_resources(perlatix-terminal perlatix_icons PREFIX /icons BASE ${CMAKE_CURRENT_BINARY_DIR}/icons
                 FILES ${icon_files})
