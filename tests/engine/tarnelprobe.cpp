// tarnelprobe ZIPFILE BASEPATH SPEC...: a client program that finds Tarnel as any
// client does (session bus, activation, or the tarnel of its own folder; a
// private bus when there is no session bus), runs one zip job and prints
//   created OWNER PATH PID
//   Progress MESSAGE          (without its final NUL, shown as "<NUL>")
//   Complete N
// Exit codes: 0 after Complete, 3 when the job cannot be created, 4 when the
// engine is lost, 5 when nothing ends within 60 s.

#include <zipjob.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QTextStream>
#include <QTimer>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 3) {
        out << "usage: tarnelprobe ZIPFILE BASEPATH SPEC..." << Qt::endl;
        return 2;
    }
    brm::Error error;
    QString detail;
    std::unique_ptr<tarnel::ZipJob> job = tarnel::ZipJob::Create(&error, &detail);
    if (!job) {
        out << "error " << error.number << ' ' << error.description << " | " << detail << Qt::endl;
        return 3;
    }
    const QDBusReply<uint> pid = job->Bus().interface()->servicePid(job->Owner());
    out << "created " << job->Owner() << ' ' << job->Path() << ' ' << pid.value() << Qt::endl;

    QObject::connect(job.get(), &tarnel::ZipJob::Progress, [&](const QString& sMsg) {
        QString shown = sMsg;
        shown.replace(QChar(u'\0'), QLatin1String("<NUL>"));
        out << "Progress " << shown << Qt::endl;
    });
    QObject::connect(job.get(), &tarnel::ZipJob::Complete, [&](int& lResult) {
        out << "Complete " << lResult << Qt::endl;
        job->Release();
        QCoreApplication::exit(0);
    });
    QObject::connect(job.get(), &tarnel::ZipJob::EngineLost, [&] {
        out << "engine lost" << Qt::endl;
        QCoreApplication::exit(4);
    });
    job->SetZipFile(args.at(0));
    job->SetBasePath(args.at(1));
    job->SetStoreFolderNames(true);
    job->SetRecurseSubDirs(true);
    for (const QString& spec : args.mid(2))
        job->AddFileSpec(spec);
    if (const brm::Error zipped = job->Zip()) {
        out << "error " << zipped.number << ' ' << zipped.description << Qt::endl;
        return 3;
    }
    QTimer::singleShot(60000, [] { QCoreApplication::exit(5); });
    return app.exec();
}
