// Writes the desktop's and the session bus's files of an installed Korvane
// from the same code as the per-user association and "tarnel --regserver",
// so that both always agree:
//   korvane-shell-files mime-package FILE
//   korvane-shell-files desktop-entry PROGRAM_FOLDER FILE
//   korvane-shell-files activation-file PROGRAM_FOLDER FILE
// Exit status 0 when the file was written, 1 when it could not be, 2 for a
// wrong command line.

#include "association.h"
#include "registration.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

int write(const char* path, const QByteArray& content)
{
    QSaveFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        std::fprintf(stderr, "korvane-shell-files: cannot write %s: %s\n", path,
                     file.errorString().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "mime-package") == 0)
        return write(argv[2], mAssociation::MimePackage());
    if (argc == 4 && std::strcmp(argv[1], "desktop-entry") == 0)
        return write(argv[3], mAssociation::DesktopEntry(QString::fromLocal8Bit(argv[2])));
    if (argc == 4 && std::strcmp(argv[1], "activation-file") == 0)
        return write(argv[3], Registration::ServiceFile(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/tarnel")));
    std::fputs("usage: korvane-shell-files mime-package FILE\n"
               "       korvane-shell-files desktop-entry PROGRAM_FOLDER FILE\n"
               "       korvane-shell-files activation-file PROGRAM_FOLDER FILE\n",
               stderr);
    return 2;
}
