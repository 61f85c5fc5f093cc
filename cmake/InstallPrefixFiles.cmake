# Run by `cmake --install` (see Install.cmake): writes the desktop entry and
# Tarnel's D-Bus activation file, which name the installed programs by their
# final path (the prefix of this install, without DESTDIR), then, for an
# install without DESTDIR, tells the desktop about the new files (a package
# leaves that to its installer's triggers).

function(korvane_installed_path out relative)
    if(IS_ABSOLUTE "${relative}")
        set(${out} "${relative}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
    endif()
endfunction()

# Records a file written here as install() rules record theirs.
function(korvane_installed_file path)
    message(STATUS "Installing: ${path}")
    set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${path}" PARENT_SCOPE)
endfunction()

korvane_installed_path(bindir "${KORVANE_BINDIR}")
korvane_installed_path(datadir "${KORVANE_DATADIR}")
set(staged "$ENV{DESTDIR}${datadir}")

# The desktop entry, as the per-user association writes it for bindir, and
# the activation file, as "tarnel --regserver" writes it for bindir/tarnel.
function(korvane_shell_file command folder file)
    get_filename_component(parent "${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    execute_process(COMMAND "${KORVANE_SHELL_FILES}" ${command} "${folder}" "${file}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Cannot write ${file}")
    endif()
    korvane_installed_file("${file}")
    set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} PARENT_SCOPE)
endfunction()

korvane_shell_file(desktop-entry "${bindir}" "${staged}/applications/${KORVANE_DESKTOP_ID}.desktop")
korvane_shell_file(activation-file "${bindir}" "${staged}/dbus-1/services/${TARNEL_SERVICE_NAME}.service")

if(KORVANE_INSTALL_UPDATE_CACHES AND "$ENV{DESTDIR}" STREQUAL "")
    foreach(step "update-mime-database|mime" "update-desktop-database|applications")
        string(REPLACE "|" ";" step "${step}")
        list(GET step 0 tool)
        list(GET step 1 folder)
        find_program(KORVANE_${tool} ${tool})
        if(KORVANE_${tool})
            message(STATUS "Updating: ${datadir}/${folder}")
            execute_process(COMMAND "${KORVANE_${tool}}" "${datadir}/${folder}"
                            OUTPUT_QUIET ERROR_QUIET)
        endif()
    endforeach()
endif()
