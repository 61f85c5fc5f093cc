// tarnel: the zip engine server on the D-Bus session bus.
//   tarnel                 serve (as the bus starts it on the first call)
//   tarnel --regserver     write the per-user activation file and end
//   tarnel --unregserver   remove it and end

#include "registration.h"
#include "tarnelserver.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdlib>

int main(int argc, char* argv[])
{
    // Without TZ, the C library looks at /etc/localtime again at every local
    // time it works out (libzip does it for every entry it reads, a listing's
    // dates for every line): a system call each, most of a listing's time. The
    // same zone named once is read once, for the server's short life.
    if (!std::getenv("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        ::setenv("TZ", ":/etc/localtime", 0);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnel"));
    QTextStream err(stderr);

    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args == QStringList{QStringLiteral("--regserver")}) {
        QString why;
        if (!Registration::RegisterServer(QCoreApplication::applicationFilePath(), &why)) {
            err << "tarnel: enregistrement impossible : " << why << Qt::endl;
            return 1;
        }
        return 0;
    }
    if (args == QStringList{QStringLiteral("--unregserver")}) {
        QString why;
        if (!Registration::UnregisterServer(&why)) {
            err << "tarnel: désenregistrement impossible : " << why << Qt::endl;
            return 1;
        }
        return 0;
    }
    if (!args.isEmpty()) {
        err << "usage: tarnel [--regserver | --unregserver]" << Qt::endl;
        return 2;
    }

    TarnelServer server;
    QString why;
    bool anotherServer = false;
    if (!server.Start(&why, &anotherServer)) {
        if (anotherServer)
            return 0; // the clients go to the server that holds the name
        err << "tarnel: " << why << Qt::endl;
        return 1;
    }
    return app.exec();
}
