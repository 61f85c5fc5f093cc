// tarnelunzipprobe [-q] list|test|extract ARCHIVE [FOLDER]: a client program
// that finds Tarnel as any client does (starting the tarnel of ../bin when no
// bus can activate it) and runs one unzip job, or lists with Directory.
// Prints
//   Directory RESULT ENTRIES MILLISECONDS   (list: the call's own time)
//   Complete N PROGRESS CANCELS             (test, extract: events counted)
// -q asks for fewer messages (MessageLevel 1), as unzip -q.
// Exit codes: 0 when done, 3 when the job cannot be created or started,
// 4 when the engine is lost, 5 when nothing ends within 10 minutes.

#include <engine.h>
#include <unzipjob.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool quiet = !args.isEmpty() && args.first() == QLatin1String("-q");
    if (quiet)
        args.removeFirst();
    if (args.size() < 2) {
        out << "usage: tarnelunzipprobe [-q] list|test|extract ARCHIVE [FOLDER]" << Qt::endl;
        return 2;
    }
    const QString programs = QCoreApplication::applicationDirPath() + QLatin1String("/../bin");
    if (QFileInfo::exists(programs + QLatin1String("/tarnel")))
        tarnel::Engine::SetServerFolder(QDir(programs).canonicalPath());

    brm::Error error;
    QString detail;
    std::unique_ptr<tarnel::UnzipJob> job = tarnel::UnzipJob::Create(&error, &detail);
    if (!job) {
        out << "error " << error.number << ' ' << error.description << " | " << detail << Qt::endl;
        return 3;
    }
    int progress = 0;
    int cancels = 0;
    QObject::connect(job.get(), &tarnel::UnzipJob::Progress, [&](const QString&) { ++progress; });
    QObject::connect(job.get(), &tarnel::UnzipJob::Cancel, [&](const QString&, bool&) { ++cancels; });
    QObject::connect(job.get(), &tarnel::UnzipJob::Complete, [&](int& lResult) {
        out << "Complete " << lResult << ' ' << progress << ' ' << cancels << Qt::endl;
        job->Release();
        QCoreApplication::exit(lResult == 0 ? 0 : 1);
    });
    QObject::connect(job.get(), &tarnel::UnzipJob::EngineLost, [&] {
        out << "engine lost" << Qt::endl;
        QCoreApplication::exit(4);
    });
    job->SetZipFile(args.at(1));
    job->SetMessageLevel(quiet ? 1 : 0);
    if (args.at(0) == QLatin1String("list")) {
        QElapsedTimer timer;
        timer.start();
        const int result = job->Directory();
        const qint64 ms = timer.elapsed();
        out << "Directory " << result << ' ' << job->FileCount() << ' ' << ms << Qt::endl;
        return result == 0 ? 0 : 1;
    }
    job->SetTestZip(args.at(0) == QLatin1String("test"));
    job->SetUseFolderNames(true);
    job->SetOverwriteExisting(true);
    if (args.size() > 2)
        job->SetUnzipFolder(args.at(2));
    if (const brm::Error started = job->unzip()) {
        out << "error " << started.number << ' ' << started.description << Qt::endl;
        return 3;
    }
    QTimer::singleShot(600000, [] { QCoreApplication::exit(5); });
    return app.exec();
}
