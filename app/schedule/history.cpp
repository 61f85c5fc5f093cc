/*
 * Stores the runs of each set in a JSON file of its own and renders them as terminal text or as an
 * HTML page. Append reads the file, adds the new run at the end, drops the oldest beyond the limit
 * and replaces the file, all under a lock. The list therefore runs from oldest to newest, an order
 * LastSuccess, Text and Html rely on. Reading takes no lock, because a file is only ever replaced
 * as a whole.
 */
#include "history.h"

#include "setkey.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

// Searches backwards for the last line that is neither blank nor from zip. For "Place libérée",
// "Disque plein", "zip error: x" it returns "Disque plein".
QString RunRecord::firstCause() const
{
    // Korvane's earlier lines tell what the run did on its way (archives put
    // back, room made, files left out); the last one tells how it ended.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const QString text = it->trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1String("zip ")) && !text.startsWith(QLatin1String("zip:")))
            return text;
    }
    // Reached when zip's lines are the only ones with text: the first of them is returned, since
    // zip's own message is then the only cause known.
    for (const QString& line : messages) {
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    }
    return {};
}

namespace History {

namespace {

// Named explicitly, so the texts are French even where the default locale was not changed.
QLocale French()
{
    return QLocale(QLocale::French, QLocale::France);
}

QJsonArray ToArray(const QStringList& list)
{
    QJsonArray array;
    for (const QString& s : list)
        array.append(s);
    return array;
}

// A missing key or a value that is not an array gives an empty list, so incomplete entries can
// still be read.
QStringList FromArray(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list << v.toString();
    return list;
}

// The keys are the file format: FromJson looks up the same names, and files already written use
// them. ISODate keeps whole seconds, so milliseconds are lost on the way.
QJsonObject ToJson(const RunRecord& r)
{
    QJsonObject o;
    o[QStringLiteral("start")] = r.start.toString(Qt::ISODate);
    o[QStringLiteral("end")] = r.end.toString(Qt::ISODate);
    o[QStringLiteral("outcome")] = r.outcome;
    o[QStringLiteral("status")] = r.status;
    o[QStringLiteral("outcomeText")] = r.outcomeText;
    o[QStringLiteral("startedFrom")] = r.startedFrom;
    o[QStringLiteral("archive")] = r.archive;
    // A double holds every whole number up to 2^53 exactly, far above the size of a real archive.
    o[QStringLiteral("archiveSize")] = double(r.archiveSize);
    o[QStringLiteral("archiveFiles")] = r.archiveFiles;
    o[QStringLiteral("unreadFiles")] = ToArray(r.unreadFiles);
    o[QStringLiteral("messages")] = ToArray(r.messages);
    return o;
}

RunRecord FromJson(const QJsonObject& o)
{
    RunRecord r;
    // A text without an offset is read as local time, and one with an offset or "Z" is converted
    // to it. A missing or malformed date becomes an invalid QDateTime, which Summary allows for.
    r.start = QDateTime::fromString(o[QStringLiteral("start")].toString(), Qt::ISODate).toLocalTime();
    r.end = QDateTime::fromString(o[QStringLiteral("end")].toString(), Qt::ISODate).toLocalTime();
    r.outcome = o[QStringLiteral("outcome")].toString();
    // A missing status reads as -1, where toInt would otherwise give 0.
    r.status = o[QStringLiteral("status")].toInt(-1);
    r.outcomeText = o[QStringLiteral("outcomeText")].toString();
    r.startedFrom = o[QStringLiteral("startedFrom")].toString();
    r.archive = o[QStringLiteral("archive")].toString();
    r.archiveSize = qint64(o[QStringLiteral("archiveSize")].toDouble());
    r.archiveFiles = o[QStringLiteral("archiveFiles")].toInt();
    r.unreadFiles = FromArray(o[QStringLiteral("unreadFiles")]);
    r.messages = FromArray(o[QStringLiteral("messages")]);
    return r;
}

// A missing file gives an empty list, which is how a set's first run starts its history. Text that
// is not JSON gives the same.
QList<RunRecord> Read(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<RunRecord> runs;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("runs")].toArray())
        runs << FromJson(v.toObject());
    return runs;
}

QStringList Capped(const QStringList& list)
{
    if (list.size() <= kKeptLines)
        return list;
    // The result is one line longer than kKeptLines because of the note: three lines too many
    // become kKeptLines lines and a note counting 3.
    QStringList kept = list.mid(0, kKeptLines);
    kept << QStringLiteral("(%1 lignes de plus non conservées)").arg(list.size() - kKeptLines);
    return kept;
}

// Shows two units at most: 59 gives "59 s", 60 gives "1 min 0 s", and 3725 gives "1 h 2 min", its
// last 5 seconds dropped.
QString DurationText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

QString Folder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules have a relative path ignored, so it falls back to the default like an empty
    // one.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/korvane/history");
}

QString FileFor(const QString& absoluteSetPath)
{
    return Folder() + u'/' + SetKey(absoluteSetPath) + QStringLiteral(".json");
}

bool Append(const QString& absoluteSetPath, const RunRecord& record, QString& error)
{
    const QString file = FileFor(absoluteSetPath);
    // The folder has to exist before the lock, whose file lies in it.
    if (!QDir().mkpath(Folder())) {
        error = QStringLiteral("Impossible de créer le dossier de l'historique %1.").arg(Folder());
        return false;
    }
    // Held until the function returns, so two runs of the same set cannot both read the old list
    // and then overwrite each other's entry. A run waits up to 10 seconds for it, and a lock file
    // older than 30 seconds is taken as left behind.
    QLockFile lock(file + QStringLiteral(".verrou"));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000)) {
        // LockFailedError means that another holder has the lock; other errors mean that the lock
        // file could not be created.
        error = lock.error() == QLockFile::LockFailedError
            ? QStringLiteral("L'historique %1 est verrouillé par une autre exécution.").arg(file)
            : QStringLiteral("Impossible d'écrire l'historique %1 (droits du dossier %2).").arg(file, Folder());
        return false;
    }
    QList<RunRecord> runs = Read(file);
    RunRecord kept = record;
    // Only the new run is cut. Stored runs already were, and cutting one again would count its
    // note as a line too many and replace it with a wrong number.
    kept.messages = Capped(kept.messages);
    kept.unreadFiles = Capped(kept.unreadFiles);
    runs << kept;
    // New runs go at the end, so the surplus is taken from the front: with one run too many,
    // mid(1) drops the oldest.
    if (runs.size() > kKeptRuns)
        runs = runs.mid(runs.size() - kKeptRuns);

    QJsonArray array;
    for (const RunRecord& r : std::as_const(runs))
        array.append(ToJson(r));
    QJsonObject root;
    root[QStringLiteral("set")] = absoluteSetPath;
    root[QStringLiteral("runs")] = array;
    // QSaveFile writes to a temporary file and renames it in commit(). After a failure the
    // previous history is still there, and a reader meets either the old file or the new one.
    QSaveFile out(file);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        error = QStringLiteral("Impossible d'écrire l'historique %1 : %2").arg(file, out.errorString());
        return false;
    }
    return true;
}

QList<RunRecord> Load(const QString& absoluteSetPath)
{
    return Read(FileFor(absoluteSetPath));
}

// The traditional format divides by 1024 and uses the short names, so 1536 gives "1,5 ko". The
// replacements put English unit names into French and change nothing where Qt already gives French
// ones.
QString SizeText(qint64 bytes)
{
    return French().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat)
        .replace(QLatin1String("KB"), QLatin1String("ko"))
        .replace(QLatin1String("MB"), QLatin1String("Mo"))
        .replace(QLatin1String("GB"), QLatin1String("Go"))
        .replace(QLatin1String("TB"), QLatin1String("To"))
        .replace(QLatin1String("bytes"), QLatin1String("octets"));
}

// Walks from the newest run back and gives the end of the first success met. Without one, the date
// returned is invalid, and DateText turns that into an empty text.
QDateTime LastSuccess(const QList<RunRecord>& runs)
{
    for (qsizetype i = runs.size() - 1; i >= 0; --i) {
        if (runs[i].succeeded())
            return runs[i].end;
    }
    return {};
}

QString DateText(const QDateTime& when)
{
    return French().toString(when, QStringLiteral("dddd d MMMM yyyy 'à' HH:mm"));
}

QString Summary(const RunRecord& run)
{
    const QString when = French().toString(run.start, QStringLiteral("dddd d MMMM yyyy 'à' HH:mm:ss"));
    // With either date missing the duration is shown as "0 s" rather than computed from an invalid
    // one.
    const qint64 took = run.start.isValid() && run.end.isValid() ? run.start.secsTo(run.end) : 0;
    return QStringLiteral("%1 (%2, %3) : %4 [code %5]")
        .arg(when, DurationText(took), run.startedFrom, run.outcomeText)
        .arg(run.status);
}

// Writes the runs in the order given, so the heading's claim that the latest comes last holds for
// lists ordered as Load returns them.
QString Text(const QString& absoluteSetPath, const QList<RunRecord>& runs)
{
    if (runs.isEmpty())
        return QStringLiteral("Le set %1 n'a pas encore été exécuté.\n").arg(absoluteSetPath);
    QString text = QStringLiteral("Historique du set %1 (%2 exécution%3, la plus récente en dernier) :\n")
                       .arg(absoluteSetPath)
                       .arg(runs.size())
                       .arg(runs.size() > 1 ? QStringLiteral("s") : QString());
    for (const RunRecord& run : runs) {
        text += u'\n' + Summary(run) + u'\n';
        if (!run.archive.isEmpty())
            text += QStringLiteral("  Archive : %1 (%2, %3 fichier%4)\n")
                        .arg(run.archive, SizeText(run.archiveSize))
                        .arg(run.archiveFiles)
                        .arg(run.archiveFiles > 1 ? QStringLiteral("s") : QString());
        if (!run.unreadFiles.isEmpty())
            text += QStringLiteral("  Fichiers non lus : ") + run.unreadFiles.join(QStringLiteral(", ")) + u'\n';
        for (const QString& line : run.messages)
            text += QStringLiteral("  | ") + line + u'\n';
    }
    return text;
}

// Paths, messages and summaries all go through Escaped before they enter the page, and an added
// field with free text needs the same. A single arg call fills both "%1" of the header, so the
// style rules must not contain a "%" followed by a digit.
QByteArray Html(const QString& absoluteSetPath, const QList<RunRecord>& runs)
{
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<title>Historique de %1</title>\n<style>\n"
                                  "body { font-family: sans-serif; margin: 2em; }\n"
                                  ".echec { color: #a00; }\n"
                                  "pre { background: #f4f4f4; padding: .5em; white-space: pre-wrap; }\n"
                                  "</style>\n</head>\n<body>\n<h1>Historique du set %1</h1>\n")
                       .arg(Escaped(absoluteSetPath));
    if (runs.isEmpty())
        page += QStringLiteral("<p>Ce set n'a pas encore été exécuté.</p>\n");
    // The newest run first: the one the user came for.
    for (qsizetype i = runs.size() - 1; i >= 0; --i) {
        const RunRecord& run = runs[i];
        // The class colours the heading of a run that did not succeed.
        page += QStringLiteral("<h2%1>%2</h2>\n")
                    .arg(run.succeeded() ? QString() : QStringLiteral(" class=\"echec\""), Escaped(Summary(run)));
        if (!run.archive.isEmpty())
            page += QStringLiteral("<p>Archive : %1 (%2, %3 fichiers)</p>\n")
                        .arg(Escaped(run.archive), SizeText(run.archiveSize))
                        .arg(run.archiveFiles);
        if (!run.unreadFiles.isEmpty()) {
            page += QStringLiteral("<p>Fichiers non lus :</p>\n<ul>\n");
            for (const QString& f : run.unreadFiles)
                page += QStringLiteral("<li>%1</li>\n").arg(Escaped(f));
            page += QStringLiteral("</ul>\n");
        }
        if (!run.messages.isEmpty())
            page += QStringLiteral("<pre>%1</pre>\n").arg(Escaped(run.messages.join(u'\n')));
    }
    page += QStringLiteral("</body>\n</html>\n");
    return page.toUtf8();
}

// Each set has one page, overwritten at every call, so it shows the history as it was at the last
// one. An empty result means failure, which FailureNotice checks before opening anything.
QString WriteHtml(const QString& absoluteSetPath)
{
    const QString file = Folder() + u'/' + SetKey(absoluteSetPath) + QStringLiteral(".html");
    QSaveFile out(file);
    const QByteArray bytes = Html(absoluteSetPath, Load(absoluteSetPath));
    // The order matters: the folder must exist before open() can create its temporary file in it,
    // and commit() is reached only after a complete write. Any failure leaves an earlier page
    // untouched.
    if (!QDir().mkpath(Folder()) || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()
        || !out.commit())
        return {};
    return file;
}

} // namespace History
