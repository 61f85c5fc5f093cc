// tarnelzip: a command-line client of Tarnel's zip job, for trying the engine
// by hand, for the tests (it finds the engine as any client does: session
// bus, activation, or the tarnel of its own folder; a private bus when there
// is no session bus) and for the benchmark.
//
//   tarnelzip [-q] [-0..-9] [-r] [-j] [-P password] [-b BASEPATH] ARCHIVE SPEC...
//   tarnelzip --ping N
//
// Prints "created OWNER PATH PID", each event ("Progress MESSAGE", the final
// NUL shown as "<NUL>"; "Cancel MESSAGE"; "PasswordRequest"), then
// "Complete N" and the number of events; -q prints only the last two lines.
// -r sets RecurseSubDirs (the specifications are then patterns under
// BASEPATH, as with zip -R), -j clears StoreFolderNames. Every event is
// answered (Cancel with false, PasswordRequest with the -P password).
// --ping times N property reads, each a round trip through the bus.
// Exit codes: 0 after Complete, 2 bad arguments, 3 when the job cannot be
// created or started, 4 when the engine is lost, 5 when nothing ends in an hour.

#include <tarnelcontract.h>
#include <zipjob.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

namespace {

int Ping(tarnel::ZipJob& job, int count, QTextStream& out)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        job.FileSpecCount();
        if (job.LastError())
            return 3;
    }
    out << "round trip " << QString::number(double(timer.nsecsElapsed()) / 1000.0 / count, 'f', 1) << " us"
        << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList args = QCoreApplication::arguments().mid(1);

    bool quiet = false;
    bool recurse = false;
    bool junk = false;
    int level = -1;
    int ping = 0;
    QString password;
    QString basePath;
    while (!args.isEmpty() && args.first().startsWith(u'-')) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("-q"))
            quiet = true;
        else if (a == QLatin1String("-r"))
            recurse = true;
        else if (a == QLatin1String("-j"))
            junk = true;
        else if (a.size() == 2 && a.at(1).isDigit())
            level = a.at(1).digitValue();
        else if (a == QLatin1String("-P") && !args.isEmpty())
            password = args.takeFirst();
        else if (a == QLatin1String("-b") && !args.isEmpty())
            basePath = args.takeFirst();
        else if (a == QLatin1String("--ping") && !args.isEmpty())
            ping = args.takeFirst().toInt();
        else {
            out << "tarnelzip: unknown option " << a << Qt::endl;
            return 2;
        }
    }
    if (ping <= 0 && args.size() < 2) {
        out << "usage: tarnelzip [-q] [-0..-9] [-r] [-j] [-P password] [-b BASEPATH] ARCHIVE SPEC...\n"
               "       tarnelzip --ping N"
            << Qt::endl;
        return 2;
    }

    brm::Error error;
    QString detail;
    std::unique_ptr<tarnel::ZipJob> job = tarnel::ZipJob::Create(&error, &detail);
    if (!job) {
        out << "error " << error.number << ' ' << error.description << " | " << detail << Qt::endl;
        return 3;
    }
    if (ping > 0)
        return Ping(*job, ping, out);
    if (!quiet) {
        const QDBusReply<uint> pid = job->Bus().interface()->servicePid(job->Owner());
        out << "created " << job->Owner() << ' ' << job->Path() << ' ' << pid.value() << Qt::endl;
    }

    qint64 events = 0;
    QObject::connect(job.get(), &tarnel::ZipJob::Progress, [&](const QString& sMsg) {
        ++events;
        if (!quiet) {
            QString shown = sMsg;
            shown.replace(QChar(u'\0'), QLatin1String("<NUL>"));
            out << tarnel::ZipEventsMethod::Progress << ' ' << shown << '\n';
        }
    });
    QObject::connect(job.get(), &tarnel::ZipJob::Cancel, [&](const QString& sMsg, bool&) {
        ++events;
        if (!quiet)
            out << tarnel::ZipEventsMethod::Cancel << ' ' << sMsg << '\n';
    });
    QObject::connect(job.get(), &tarnel::ZipJob::PasswordRequest, [&](QString& sPassword, bool&) {
        ++events;
        if (!quiet)
            out << tarnel::ZipEventsMethod::PasswordRequest << '\n';
        sPassword = password;
    });
    QObject::connect(job.get(), &tarnel::ZipJob::Complete, [&](int& lResult) {
        ++events;
        out << tarnel::ZipEventsMethod::Complete << ' ' << lResult << '\n' << "events " << events << Qt::endl;
        job->Release();
        QCoreApplication::exit(0);
    });
    QObject::connect(job.get(), &tarnel::ZipJob::EngineLost, [&] {
        out << "engine lost" << Qt::endl;
        QCoreApplication::exit(4);
    });

    job->SetZipFile(args.at(0));
    job->SetBasePath(basePath);
    job->SetStoreFolderNames(!junk);
    job->SetRecurseSubDirs(recurse);
    job->SetEncrypt(!password.isEmpty());
    if (level >= 0)
        job->SetCompressionLevel(level);
    for (const QString& spec : args.mid(1))
        job->AddFileSpec(spec);
    if (job->LastError() || job->Zip()) {
        out << "error " << job->LastError().number << ' ' << job->LastError().description << Qt::endl;
        return 3;
    }
    QTimer::singleShot(3600 * 1000, [] { QCoreApplication::exit(5); });
    return app.exec();
}
