#pragma once

#include <QIcon>
#include <QString>

/// What the desktop tells about files and folders, standing in for the shell:
/// type names from the MIME database (in the default locale, so in French once
/// the program has set it), icons from the desktop's icon theme, and the
/// program's own bundled pictures wherever the theme has none. Display names
/// are the names themselves (Linux hides no extension). Nothing here opens a file.
namespace mShell {

/// A file or folder type as the desktop describes it.
struct FileType
{
    QString name;            ///< the type's description for users ("document texte brut", "dossier")
    QString key;             ///< tells types apart for icon caches; the name, except for special folders
    QString iconName;        ///< the icon theme's name for it
    QString genericIconName; ///< the theme's fallback name
    bool folder = false;
};

/// The type of a file from its name alone, through the MIME database's name
/// patterns (the file need not exist and is never read). Never fails: an
/// unknown name gets the generic type.
FileType TypeOfFileName(const QString& fileName);

/// The type of the folder at path: an ordinary folder, or the home folder and
/// the user's standard folders (documents, downloads, ...), which desktops draw
/// with their own icons. Reads nothing from the disk.
FileType TypeOfFolder(const QString& path);

/// The display name of a file or folder name: the name itself.
QString DisplayName(const QString& name);

/// The icon theme's icon for the type (its open form for a folder when open is
/// true, the closed one when the theme has no open form); a null icon when the
/// theme has neither. Each call counts as one request (IconRequestCount).
QIcon ThemeIcon(const FileType& type, bool open = false);

/// The type's icon: the theme's, else the bundled picture of a document or of a
/// folder. Never null. Counts as one request.
QIcon TypeIcon(const FileType& type, bool open = false);

/// How many icons were asked for since the program started (for benchmarks).
int IconRequestCount();

/// The program's own pictures, bundled as resources (16 and 32 pixels).
enum class BuiltIn {
    DriveFixed,
    DriveRemovable,
    DriveOptical,
    FolderClosed,
    FolderOpen,
    FolderSubfolders,
    File,
};
QIcon BuiltInImage(BuiltIn which);

/// One of the two pictures of the add-data dialog's view toggle, 46 x 22
/// (number 11: list button pressed, 12: details button pressed), with its
/// double-density form; null for any other number.
QIcon ViewTogglePicture(int number);

} // namespace mShell
