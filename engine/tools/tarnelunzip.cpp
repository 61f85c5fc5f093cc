// tarnelunzip: a command-line client of Tarnel's unzip job, for trying the
// engine by hand and for the benchmark (it finds the engine as any client
// does: session bus, activation, or the tarnel of its own folder).
//
//   tarnelunzip [-q] [-t | -l] [-o] [-j] [-P password] ARCHIVE [FOLDER]
//
// Extracts ARCHIVE into FOLDER (-t tests it, -l lists it with Directory).
// Prints "created OWNER PATH", each event ("Progress MESSAGE" without its
// final NUL, "Cancel MESSAGE", "OverwritePrompt FILE", "PasswordRequest
// FILE"), then "Complete N" and the number of events. -l prints one line per
// entry ("DIRECTORY/NAME SIZE PACKED METHOD DATE") and then "Directory RESULT
// ENTRIES MILLISECONDS", the call's own time. -q asks for fewer messages
// (MessageLevel 1) and prints only the last lines. -o overwrites existing
// files without asking (otherwise OverwritePrompt is answered "do not
// overwrite"), -j drops the entries' folders, -P answers PasswordRequest.
// Exit codes: 0 when done with result 0, 1 with another result, 2 bad
// arguments, 3 when the job cannot be created or started, 4 when the engine
// is lost, 5 when nothing ends in an hour.

#include <tarnelcontract.h>
#include <unzipjob.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList args = QCoreApplication::arguments().mid(1);

    bool quiet = false, test = false, list = false, overwrite = false, junk = false;
    QString password;
    while (!args.isEmpty() && args.first().startsWith(u'-')) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("-q"))
            quiet = true;
        else if (a == QLatin1String("-t"))
            test = true;
        else if (a == QLatin1String("-l"))
            list = true;
        else if (a == QLatin1String("-o"))
            overwrite = true;
        else if (a == QLatin1String("-j"))
            junk = true;
        else if (a == QLatin1String("-P") && !args.isEmpty())
            password = args.takeFirst();
        else {
            out << "tarnelunzip: unknown option " << a << Qt::endl;
            return 2;
        }
    }
    if (args.isEmpty() || args.size() > 2 || (test && list)) {
        out << "usage: tarnelunzip [-q] [-t | -l] [-o] [-j] [-P password] ARCHIVE [FOLDER]" << Qt::endl;
        return 2;
    }

    brm::Error error;
    QString detail;
    std::unique_ptr<tarnel::UnzipJob> job = tarnel::UnzipJob::Create(&error, &detail);
    if (!job) {
        out << "error " << error.number << ' ' << error.description << " | " << detail << Qt::endl;
        return 3;
    }
    if (!quiet)
        out << "created " << job->Owner() << ' ' << job->Path() << Qt::endl;

    qint64 events = 0;
    QObject::connect(job.get(), &tarnel::UnzipJob::Progress, [&](const QString& sMsg) {
        ++events;
        if (!quiet)
            out << tarnel::UnzipEventsMethod::Progress << ' ' << QString(sMsg).remove(QChar(u'\0')).remove(u'\n')
                << '\n';
    });
    QObject::connect(job.get(), &tarnel::UnzipJob::Cancel, [&](const QString& sMsg, bool&) {
        ++events;
        if (!quiet)
            out << tarnel::UnzipEventsMethod::Cancel << ' ' << sMsg << '\n';
    });
    QObject::connect(job.get(), &tarnel::UnzipJob::OverwritePrompt, [&](const QString& sFile, int&) {
        ++events;
        if (!quiet)
            out << tarnel::UnzipEventsMethod::OverwritePrompt << ' ' << sFile << '\n';
    });
    QObject::connect(job.get(), &tarnel::UnzipJob::PasswordRequest,
                     [&](QString& sPassword, bool&, const QString& sFile) {
                         ++events;
                         if (!quiet)
                             out << tarnel::UnzipEventsMethod::PasswordRequest << ' ' << sFile << '\n';
                         sPassword = password;
                     });
    QObject::connect(job.get(), &tarnel::UnzipJob::Complete, [&](int& lResult) {
        ++events;
        out << tarnel::UnzipEventsMethod::Complete << ' ' << lResult << '\n' << "events " << events << Qt::endl;
        job->Release();
        QCoreApplication::exit(lResult == 0 ? 0 : 1);
    });
    QObject::connect(job.get(), &tarnel::UnzipJob::EngineLost, [&] {
        out << "engine lost" << Qt::endl;
        QCoreApplication::exit(4);
    });

    job->SetZipFile(args.at(0));
    job->SetMessageLevel(quiet ? 1 : 0);
    job->SetUseFolderNames(!junk);
    job->SetOverwriteExisting(overwrite);
    job->SetPromptToOverwrite(!overwrite);
    if (list) {
        QElapsedTimer timer;
        timer.start();
        const int result = job->Directory();
        const qint64 ms = timer.elapsed();
        if (job->LastError()) {
            out << "error " << job->LastError().number << ' ' << job->LastError().description << Qt::endl;
            return 3;
        }
        const int count = job->FileCount();
        for (int i = 1; i <= count && !quiet; ++i) {
            const QString folder = job->FileDirectory(i);
            out << (folder.isEmpty() ? QString() : folder + u'/') << job->Filename(i) << ' ' << job->FileSize(i)
                << ' ' << job->FilePackedSize(i) << ' ' << job->FileCompressionMethod(i) << ' '
                << job->FileDate(i).toString(Qt::ISODate) << '\n';
        }
        out << "Directory " << result << ' ' << count << ' ' << ms << Qt::endl;
        return result == 0 ? 0 : 1;
    }
    job->SetTestZip(test);
    if (args.size() > 1)
        job->SetUnzipFolder(args.at(1));
    if (job->LastError() || job->unzip()) {
        out << "error " << job->LastError().number << ' ' << job->LastError().description << Qt::endl;
        return 3;
    }
    QTimer::singleShot(3600 * 1000, [] { QCoreApplication::exit(5); });
    return app.exec();
}
