#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

namespace brmtest {

/// A folder tree under a fresh temporary folder, removed with the object.
/// Relative paths use "/"; parents are created as needed. Failures fail the
/// calling test through QTest's verification macros (the helpers return false).
class TempTree
{
public:
    TempTree();

    bool isValid() const { return m_dir.isValid(); }
    /// The root of the tree, without a trailing "/".
    QString root() const { return m_dir.path(); }
    /// root + "/" + rel
    QString path(const QString& rel) const;

    bool folder(const QString& rel);
    bool file(const QString& rel, const QByteArray& content = QByteArray());
    /// A file with content and a modification time.
    bool file(const QString& rel, const QByteArray& content, const QDateTime& mtime);
    bool setMTime(const QString& rel, const QDateTime& mtime);
    QDateTime mtime(const QString& rel) const;
    bool exists(const QString& rel) const;
    QByteArray read(const QString& rel) const;
    /// Names in a folder of the tree (files and folders, dot names included), sorted.
    QStringList entries(const QString& rel = QString()) const;

private:
    QTemporaryDir m_dir;
};

/// A complete zip archive without entries whose comment is tag: an archive
/// the tests can tell apart by its bytes.
QByteArray EmptyZip(const QByteArray& tag);

/// The folder of the project's programs and shared libraries in the build tree.
QString binDir();
/// The same programs and libraries, copied once (for the test program's
/// life) to a folder every user may enter: what a test runs as another user.
QString binDirForUsers();
/// The project's source folder.
QString sourceDir();

} // namespace brmtest
