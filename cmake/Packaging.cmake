# The Debian package, built with CPack from the install rules:
#   cmake --build build --target package     (or: cd build && cpack)
# gives build/korvane_2.0.0_amd64.deb, installed under /usr.
#
# Its dependencies on libraries (Qt 6, libzip, zlib, the C and C++ runtimes)
# are computed by dpkg-shlibdeps from the programs and the private libraries;
# the ones no binary names are stated here: the D-Bus daemon (the session bus
# activates Tarnel, and Korvane starts a bus of its own where none exists) and
# Qt's French translations, which Korvane loads at start-up.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Brumo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Brumo <korvane@brumo.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary line comes first; CPack indents these lines as a control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Korvane enregistre des sets de sauvegarde (fichiers .ksv) : un dossier de
destination, les fichiers et dossiers à sauvegarder, le niveau de
compression, un mot de passe facultatif et le nombre d'archives à garder.
L'exécution d'un set écrit une nouvelle archive Zip et renumérote les
précédentes.

Tarnel, son moteur de compression, publie ses travaux de compression et de
décompression sur le bus de session D-Bus.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Relative to the package's staging folder, where dpkg-shlibdeps runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${KORVANE_INSTALL_PRIVATE_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dbus-daemon, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "default-dbus-session-bus | dbus-session-bus, shared-mime-info, desktop-file-utils, xdg-utils")

include(CPack)
