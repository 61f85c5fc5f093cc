#include "sharedlibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>

#include <dlfcn.h>

namespace {

// Installed, the libraries lie in the program's private library folder
// (TARNEL_PRIVATE_LIBDIR, relative to the program's folder); a build tree, or
// a program folder of its own, has none and keeps them beside the program.
QString LibraryFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString installed = QDir::cleanPath(programFolder + u'/' + QLatin1String(TARNEL_PRIVATE_LIBDIR));
    return QFileInfo(installed).isDir() ? installed : programFolder;
}

} // namespace

SharedLibrary::SharedLibrary(const char* fileName) : m_FileName(fileName) {}

SharedLibrary::~SharedLibrary()
{
    // Kept loaded to the end of the process: callbacks may still point into it.
}

QString SharedLibrary::FilePath() const
{
    return LibraryFolder() + u'/' + QLatin1String(m_FileName);
}

void* SharedLibrary::Find(const char* name) const
{
    return m_Handle ? dlsym(m_Handle, name) : nullptr;
}

bool SharedLibrary::Bind(const char* const* symbols, void** entries, QString* why)
{
    if (!m_Handle) {
        const QByteArray path = FilePath().toLocal8Bit();
        m_Handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_Handle) {
            if (why)
                *why = QString::fromLocal8Bit(dlerror());
            return false;
        }
    }
    QList<void*> found;
    for (const char* const* name = symbols; *name; ++name) {
        void* entry = dlsym(m_Handle, *name);
        if (!entry) {
            if (why)
                *why = QStringLiteral("%1: entry point %2 not found")
                           .arg(FilePath(), QLatin1String(*name));
            dlclose(m_Handle);
            m_Handle = nullptr;
            return false;
        }
        found.append(entry);
    }
    for (int i = 0; i < found.size(); ++i)
        entries[i] = found.at(i);
    return true;
}
