# Where an installed Korvane puts its files, below the install prefix
# (GNUInstallDirs' folders; included before the targets, which use them).
#
#   bin/                      korvane, tarnel
#   LIBDIR/korvane/           libbrmcore, libbrmz320.so, libbrmuz320.so: the
#                             program's private libraries, off the system's
#                             library path (Tarnel loads the zip libraries by
#                             file name from there)
#   share/korvane/            the French help page
#   share/applications, share/mime/packages, share/icons/hicolor,
#   share/dbus-1/services     the desktop's and the session bus's files
set(KORVANE_INSTALL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/korvane")
set(KORVANE_INSTALL_HELPDIR "${CMAKE_INSTALL_DATADIR}/korvane")

# The private library folder as seen from the programs' folder: the programs'
# RPATH and Tarnel's look-up of the zip libraries depend on the layout only,
# never on the prefix, so that any prefix (and DESTDIR) works.
file(RELATIVE_PATH KORVANE_PRIVATE_LIBDIR_FROM_BINDIR
     "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/korvane")
