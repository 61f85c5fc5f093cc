/*
 * Describes files and folders by type and finds an icon for each. TypeOfFileName and TypeOfFolder
 * fill a FileType, which ThemeIcon turns into an icon of the desktop's theme; TypeIcon goes
 * through ThemeIcon and turns to the bundled pictures when that yields nothing. The MIME database,
 * the list of special folders and the theme look-ups live in function-level statics shared by all
 * callers. Bundled pictures need the resources registered first, so the functions that load them
 * call ensureResources.
 */
#include "shell.h"

#include <QDir>
#include <QHash>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <atomic>

// Outside any namespace, as Q_INIT_RESOURCE requires. The resources live in a
// static library, so they are registered by hand before their first use.
static void initSelectionResources()
{
    // The argument must be the base name of the resource collection file. Without this reference
    // the linker may leave the resource object out of the program.
    Q_INIT_RESOURCE(selection);
}

namespace mShell {

namespace {

std::atomic<int> g_iconRequests{0};

void ensureResources()
{
    // A static's initializer runs once, even with concurrent first calls; the comma expression
    // only turns the void call into a value.
    static const bool done = (initSelectionResources(), true);
    Q_UNUSED(done);
}

QMimeDatabase& mimeDatabase()
{
    static QMimeDatabase db;
    return db;
}

struct SpecialFolder
{
    QString path;
    QString iconName;
};

// The home folder and the user's standard folders, read again only when the
// home folder changes (reading them parses the user-dirs file).
const QList<SpecialFolder>& specialFolders()
{
    static QString forHome;
    static QList<SpecialFolder> folders;
    const QString home = QDir::homePath();
    // On the first call forHome is still empty, so the list gets built.
    if (home == forHome)
        return folders;
    forHome = home;
    folders.clear();
    folders.append({QDir::cleanPath(home), QStringLiteral("user-home")});
    const struct
    {
        QStandardPaths::StandardLocation where;
        const char* icon;
    } standard[] = {
        {QStandardPaths::DesktopLocation, "user-desktop"},
        {QStandardPaths::DocumentsLocation, "folder-documents"},
        {QStandardPaths::DownloadLocation, "folder-download"},
        {QStandardPaths::MusicLocation, "folder-music"},
        {QStandardPaths::PicturesLocation, "folder-pictures"},
        {QStandardPaths::MoviesLocation, "folder-videos"},
        {QStandardPaths::TemplatesLocation, "folder-templates"},
        {QStandardPaths::PublicShareLocation, "folder-publicshare"},
    };
    for (const auto& s : standard) {
        const QString path = QDir::cleanPath(QStandardPaths::writableLocation(s.where));
        // A standard folder set to the home folder itself is left out, so home keeps its own icon
        // and stays the first entry.
        if (!path.isEmpty() && path != folders.front().path)
            folders.append({path, QString::fromLatin1(s.icon)});
    }
    return folders;
}

// Theme look-ups, misses included, so that a theme without an icon is asked once.
QIcon themeLookup(const QString& name)
{
    static QHash<QString, QIcon> cache;
    static QString forTheme;
    const QString theme = QIcon::themeName() + u'|' + QIcon::fallbackThemeName();
    // Cached icons belong to one pair of theme and fallback theme; a change of either empties the
    // cache, or old icons would still be handed out.
    if (theme != forTheme) {
        cache.clear();
        forTheme = theme;
    }
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    const QIcon icon = name.isEmpty() || !QIcon::hasThemeIcon(name) ? QIcon() : QIcon::fromTheme(name);
    cache.insert(name, icon);
    return icon;
}

QIcon twoSizes(const char* base)
{
    ensureResources();
    QIcon icon;
    const QString stem = QStringLiteral(":/selection/") + QLatin1String(base);
    icon.addFile(stem + QStringLiteral("-16.png"), QSize(16, 16));
    icon.addFile(stem + QStringLiteral("-32.png"), QSize(32, 32));
    return icon;
}

} // namespace

FileType TypeOfFileName(const QString& fileName)
{
    const QMimeType mime = mimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    FileType t;
    t.name = mime.comment();
    if (t.name.isEmpty())
        t.name = mime.name();
    // The key is the MIME type's name, not its description, so two types described alike stay
    // apart.
    t.key = mime.name();
    t.iconName = mime.iconName();
    t.genericIconName = mime.genericIconName();
    return t;
}

FileType TypeOfFolder(const QString& path)
{
    // Computed once: the text keeps the language in force at the first call, so the locale must be
    // set before that.
    static const QString folderName = [] {
        const QString comment =
            mimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
        return comment.isEmpty() ? QStringLiteral("dossier") : comment;
    }();
    FileType t;
    t.name = folderName;
    t.key = folderName;
    t.iconName = QStringLiteral("folder");
    t.genericIconName = QStringLiteral("folder");
    t.folder = true;
    for (const SpecialFolder& s : specialFolders()) {
        // The comparison is textual against cleaned paths: "/home/u/" does not match "/home/u".
        // When two standard folders share a path, the first in the list wins.
        if (s.path == path) {
            // With the name "dossier", the home folder gets the key "dossier user-home", so an
            // icon cache does not mix it with ordinary folders.
            t.key = folderName + u' ' + s.iconName;
            t.iconName = s.iconName;
            break;
        }
    }
    return t;
}

QString DisplayName(const QString& name)
{
    return name;
}

QIcon ThemeIcon(const FileType& type, bool open)
{
    ++g_iconRequests;
    if (type.folder && open) {
        // For an open documents folder the order is "folder-documents-open", "folder-open", then
        // the closed "folder-documents" and "folder".
        const QString openNames[] = {QString(type.iconName + QStringLiteral("-open")), QStringLiteral("folder-open")};
        for (const QString& name : openNames) {
            const QIcon icon = themeLookup(name);
            if (!icon.isNull())
                return icon;
        }
    }
    QIcon icon = themeLookup(type.iconName);
    if (icon.isNull())
        icon = themeLookup(type.genericIconName);
    if (icon.isNull() && type.folder)
        icon = themeLookup(QStringLiteral("folder"));
    return icon;
}

QIcon TypeIcon(const FileType& type, bool open)
{
    const QIcon icon = ThemeIcon(type, open);
    if (!icon.isNull())
        return icon;
    if (type.folder)
        return BuiltInImage(open ? BuiltIn::FolderOpen : BuiltIn::FolderClosed);
    return BuiltInImage(BuiltIn::File);
}

int IconRequestCount()
{
    return g_iconRequests.load();
}

QIcon BuiltInImage(BuiltIn which)
{
    switch (which) {
    case BuiltIn::DriveFixed:
        return twoSizes("drive-fixed");
    case BuiltIn::DriveRemovable:
        return twoSizes("drive-removable");
    case BuiltIn::DriveOptical:
        return twoSizes("drive-optical");
    case BuiltIn::FolderClosed:
        return twoSizes("folder-closed");
    case BuiltIn::FolderOpen:
        return twoSizes("folder-open");
    case BuiltIn::FolderSubfolders:
        return twoSizes("folder-subfolders");
    case BuiltIn::File:
        return twoSizes("file");
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about an enumerator that has no case.
    return QIcon();
}

QIcon ViewTogglePicture(int number)
{
    if (number != 11 && number != 12)
        return QIcon();
    ensureResources();
    // QIcon also takes the @2x file, for high-density screens.
    return QIcon(QStringLiteral(":/selection/view-%1.png").arg(number));
}

} // namespace mShell
