#pragma once

#include <QByteArray>
#include <QString>

#include <brmerror.h>

/// The shell association of set files, the freedesktop way, for the user
/// ($XDG_DATA_HOME, default ~/.local/share; $XDG_CONFIG_HOME for the default
/// application). In the order of the writes:
///   1. the MIME package mime/packages/org.brumo.Korvane.xml: *.ksv files are
///      application/x-korvane-set, "Set de sauvegarde Korvane", with the
///      program's icon;
///   2. the program's icon, icons/hicolor/scalable/apps/org.brumo.Korvane.svg;
///   3. the desktop entry applications/org.brumo.Korvane.desktop: its main
///      action and "Exécuter" run "PROGRAM FILE", "Editer" runs
///      "PROGRAM /e FILE", PROGRAM being the korvane of the program folder;
///   4. Korvane as the default application of the type in mimeapps.list
///      (other entries of that file are kept);
/// then the desktop is told: update-mime-database and update-desktop-database
/// on the user's folders, where they exist.
namespace mAssociation {

inline constexpr char kMimeType[] = "application/x-korvane-set";
inline constexpr char kMimePackageName[] = "org.brumo.Korvane.xml";
inline constexpr char kDesktopFileName[] = "org.brumo.Korvane.desktop";
inline constexpr char kIconName[] = "org.brumo.Korvane";
inline constexpr char kProgramName[] = "korvane";

/// The MIME package's text.
QByteArray MimePackage();
/// The desktop entry's text for the korvane program in programFolder.
QByteArray DesktopEntry(const QString& programFolder);
/// The program's icon (SVG).
QByteArray ProgramIconSvg();
/// An argument of an Exec line, quoted and escaped as desktop entries need.
QString ExecArgument(const QString& argument);

/// Where the MIME package is written.
QString UserMimePackagePath();

} // namespace mAssociation

/// True when our MIME package can be read, in the user's data folder or in one
/// of the system's ($XDG_DATA_DIRS, default /usr/local/share:/usr/share),
/// whichever program the other files now name.
bool AssociationExists();

/// Writes the association for the program folder of the running program
/// (QCoreApplication::applicationDirPath()), written unchanged. Stops at the
/// first write that fails: the later writes and the notification are skipped,
/// and that write's error is returned (26001, "korvane.cRegistry"; its folder
/// as the section, its file as the key), which every caller drops.
brm::Error CreateAssociation();
brm::Error CreateAssociation(const QString& programFolder);
