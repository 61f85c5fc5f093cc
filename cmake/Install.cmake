# install() rules of Korvane and Tarnel, gathered here once every target exists
# (the layout is in InstallDirs.cmake): the programs, their private libraries,
# the help page and the manual page, the desktop's files (MIME package, desktop entry, icons) and
# the session bus's activation file of Tarnel. `cmake --install` honours any
# prefix and DESTDIR; files that name an installed path (the desktop entry,
# the activation file) are written at install time for the prefix in force.

# Names the per-user association uses too (app/sets/association.h); the
# install test checks that they agree.
set(KORVANE_DESKTOP_ID org.brumo.Korvane)
set(KORVANE_ICON_SVG ${CMAKE_SOURCE_DIR}/app/sets/images/korvane.svg)
set(KORVANE_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TARNEL_SERVICE_NAME org.brumo.Tarnel)

option(KORVANE_INSTALL_UPDATE_CACHES
       "Run update-mime-database and update-desktop-database after an install without DESTDIR" ON)

# --- programs and private libraries ---
foreach(program korvane tarnel)
    set_target_properties(${program} PROPERTIES
        INSTALL_RPATH "$ORIGIN/${KORVANE_PRIVATE_LIBDIR_FROM_BINDIR}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# brmcore serves both programs and the zip libraries, which find it beside them.
foreach(library brmcore brmz320 brmuz320)
    if(TARGET ${library})
        set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
        install(TARGETS ${library}
                LIBRARY DESTINATION ${KORVANE_INSTALL_PRIVATE_LIBDIR} NAMELINK_SKIP)
    endif()
endforeach()

# --- help page: the editor looks for it in ../share/korvane from its folder ---
install(FILES ${CMAKE_SOURCE_DIR}/app/editor/help/Korvane.html DESTINATION ${KORVANE_INSTALL_HELPDIR})
file(RELATIVE_PATH korvane_help_from_bindir
     "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_PREFIX}/${KORVANE_INSTALL_HELPDIR}")
if(NOT korvane_help_from_bindir STREQUAL "../share/korvane")
    message(WARNING "The help page is installed in ${KORVANE_INSTALL_HELPDIR}, where the editor "
                    "does not look for it (it looks in ../share/korvane from the program's folder).")
endif()

# --- the manual page, in French like the program ---
install(FILES ${CMAKE_SOURCE_DIR}/app/editor/help/korvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- desktop files generated from the association's and the registration's own code ---
add_executable(korvane-shell-files ${CMAKE_CURRENT_LIST_DIR}/tools/korvane-shell-files.cpp)
target_link_libraries(korvane-shell-files PRIVATE korvane_sets tarnelengine)
set_target_properties(korvane-shell-files PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/install-tools)

set(korvane_shell_dir ${CMAKE_BINARY_DIR}/share)
set(korvane_mime_package ${korvane_shell_dir}/mime/packages/${KORVANE_DESKTOP_ID}.xml)
add_custom_command(OUTPUT ${korvane_mime_package}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${korvane_shell_dir}/mime/packages
    COMMAND korvane-shell-files mime-package ${korvane_mime_package}
    DEPENDS korvane-shell-files
    COMMENT "MIME package of set files"
    VERBATIM)

# The icon in the hicolor theme: the SVG, and PNG renderings for desktops and
# sizes that want them.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(korvane_icons)
foreach(size IN LISTS KORVANE_ICON_SIZES)
    set(folder ${korvane_shell_dir}/icons/hicolor/${size}x${size}/apps)
    set(png ${folder}/${KORVANE_DESKTOP_ID}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio
                --output=${png} ${KORVANE_ICON_SVG}
        DEPENDS ${KORVANE_ICON_SVG}
        COMMENT "Icon ${size}x${size}"
        VERBATIM)
    list(APPEND korvane_icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(korvane_shell_files ALL DEPENDS ${korvane_mime_package} ${korvane_icons})

install(FILES ${KORVANE_ICON_SVG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${KORVANE_DESKTOP_ID}.svg)
install(FILES ${korvane_mime_package} DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# --- files that name installed paths, written for the prefix of the install ---
install(CODE "
set(KORVANE_SHELL_FILES \"$<TARGET_FILE:korvane-shell-files>\")
set(KORVANE_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(KORVANE_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
set(KORVANE_DESKTOP_ID \"${KORVANE_DESKTOP_ID}\")
set(TARNEL_SERVICE_NAME \"${TARNEL_SERVICE_NAME}\")
set(KORVANE_INSTALL_UPDATE_CACHES \"${KORVANE_INSTALL_UPDATE_CACHES}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallPrefixFiles.cmake)
