// tarnel: the zip engine server on the D-Bus session bus.
//   tarnel                 serve (as the bus starts it on the first call)
//   tarnel --regserver     write the per-user activation file and end
//   tarnel --unregserver   remove it and end

#include "registration.h"
#include "tarnelserver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    // The time zone is read once, not looked for again at each of the many
    // date conversions of an archive's entries (the same zone either way).
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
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
