/*
 * Keeps schedules in the user's crontab by reading the whole table, changing the marked lines in
 * memory and writing the whole table back. Line builds an entry whose trailing shell comment
 * carries the set's path and schedule in readable form, and ReadLine recovers both from that
 * comment alone, never from the command. Install and Remove share Without, which finds a set's
 * entry by its encoded path. Nothing locks the table between reading and writing.
 */
#include "crontabentry.h"

#include "tool.h"

#include <QStandardPaths>

namespace CrontabEntry {

namespace {

const QString kCrontab = QStringLiteral("crontab");
// Used both to write entries and to find them, so changing it would leave existing entries
// unrecognised. The leading space makes the shell take the "#" as the start of a comment.
const QString kMarker = QStringLiteral(" # korvane-planification ");

// The encoding leaves no space, "%" or quote in the result, so the path stays one word and cron
// does not alter it. "/a.ksv" gives "L2Eua3N2".
QString Id(const QString& setPath)
{
    return QString::fromLatin1(
        setPath.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool HasControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

/// The crontab as it is, or empty when the user has none; false with error
/// when it cannot be read.
bool ReadCrontab(int timeoutMs, QByteArray& text, QString& error)
{
    // Only the "no crontab" answer may count as empty. If another failure did, Install would go on
    // to replace the user's table with its single line.
    const ToolResult result = RunTool(kCrontab, {QStringLiteral("-l")}, timeoutMs);
    if (result.ok()) {
        text = result.out;
        return true;
    }
    // "no crontab for USER": an empty one.
    if (result.exitCode == 1 && result.err.contains("no crontab")) {
        text.clear();
        return true;
    }
    error = QStringLiteral("Impossible de lire la crontab de l'utilisateur")
        + (result.cause().isEmpty() ? QStringLiteral(".") : QStringLiteral(" : ") + result.cause());
    return false;
}

// "crontab -" replaces the whole table with its standard input, so text must hold every line that
// is to stay.
bool WriteCrontab(const QByteArray& text, int timeoutMs, QString& error)
{
    const ToolResult result = RunTool(kCrontab, {QStringLiteral("-")}, timeoutMs, text);
    if (result.ok())
        return true;
    error = QStringLiteral("Impossible d'écrire la crontab de l'utilisateur")
        + (result.cause().isEmpty() ? QStringLiteral(".") : QStringLiteral(" : ") + result.cause());
    return false;
}

/// text without the marked line of setPath; found says whether it had one.
QByteArray Without(const QByteArray& text, const QString& setPath, bool& found)
{
    found = false;
    const QByteArray marker = (kMarker + Id(setPath)).toUtf8();
    QList<QByteArray> lines = text.split('\n');
    // split gives an empty last piece for a text ending with a new line.
    const bool endsWithNewLine = text.endsWith('\n');
    if (endsWithNewLine)
        lines.removeLast();
    QByteArray out;
    for (const QByteArray& line : std::as_const(lines)) {
        const qsizetype at = line.indexOf(marker);
        const qsizetype end = at + marker.size();
        // The id must end here, at the end of the line or at a space, because one id can begin
        // another: "/a.ksvx" gives "L2Eua3N2eA", which starts with the id of "/a.ksv" and must not
        // be removed with it.
        if (at >= 0 && (end == line.size() || line[end] == ' ')) {
            found = true;
            continue;
        }
        out += line + '\n';
    }
    // The loop ends every line with a new line, one more than a text without a final one had. An
    // empty text splits into one empty piece, becomes "\n" and is cut back to empty here.
    if (!endsWithNewLine && !out.isEmpty() && !lines.isEmpty())
        out.chop(1);
    return out;
}

} // namespace

// A single quote cannot stand inside single quotes, so each one closes the string, adds an escaped
// quote and reopens it: l'an.ksv becomes 'l'\''an.ksv'.
QString QuoteArgument(const QString& word)
{
    QString quoted = u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    return quoted.replace(u'%', QStringLiteral("\\%"));
}

QString Line(const QString& program, const QString& setPath, const Schedule& schedule, QString& error)
{
    // A new line in either path would split the entry in two, and cron would read the second half
    // as an entry of its own.
    if (HasControl(setPath) || HasControl(program)) {
        error = QStringLiteral("Le chemin du set contient un caractère de contrôle (un saut de ligne, par "
                               "exemple), qu'une ligne de crontab ne peut pas porter : renommez le fichier "
                               "ou son dossier.");
        return {};
    }
    // Standard output is dropped: cron mails what a job writes, and the
    // history keeps the run; the messages and warnings still go out.
    return schedule.CronFields() + u' ' + QuoteArgument(program) + QStringLiteral(" --console ")
        + QuoteArgument(setPath) + QStringLiteral(" >/dev/null") + kMarker + Id(setPath) + u' '
        + schedule.Words().join(u' ');
}

bool ReadLine(const QString& line, ScheduledSet& set)
{
    // The last marker counts, because the command before it may hold a path containing the same
    // text. A line starting with "#" is one the user has switched off, so it is not listed.
    const qsizetype at = line.lastIndexOf(kMarker);
    if (at < 0 || line.startsWith(u'#'))
        return false;
    QStringList words = line.mid(at + kMarker.size()).split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return false;
    // takeFirst removes the id, which leaves just the schedule's words for Parse.
    const QString path = QString::fromUtf8(QByteArray::fromBase64(
        words.takeFirst().toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QString ignored;
    if (path.isEmpty() || !Schedule::Parse(words, set.schedule, ignored))
        return false;
    set.setPath = path;
    set.kind = SchedulerKind::Crontab;
    set.where = QStringLiteral("crontab");
    return true;
}

bool Available()
{
    return !QStandardPaths::findExecutable(kCrontab).isEmpty();
}

bool Install(const QString& program, const QString& setPath, const Schedule& schedule, int timeoutMs,
             QString& error)
{
    const QString line = Line(program, setPath, schedule, error);
    if (line.isEmpty())
        return false;
    QByteArray text;
    if (!ReadCrontab(timeoutMs, text, error))
        return false;
    bool found = false;
    // Dropping the set's old entry first makes a second Install replace the schedule instead of
    // adding another run.
    text = Without(text, setPath, found);
    // Without this, the new entry would be glued to a last line that has no new line.
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    text += line.toUtf8() + '\n';
    return WriteCrontab(text, timeoutMs, error);
}

bool Remove(const QString& setPath, int timeoutMs, QString& error, bool& found)
{
    found = false;
    QByteArray text;
    if (!ReadCrontab(timeoutMs, text, error))
        return false;
    const QByteArray rest = Without(text, setPath, found);
    // Nothing to remove is a success, and the table is not rewritten; the caller tells the cases
    // apart by found.
    if (!found)
        return true;
    return WriteCrontab(rest, timeoutMs, error);
}

bool List(int timeoutMs, QList<ScheduledSet>& sets, QString& error)
{
    QByteArray text;
    if (!ReadCrontab(timeoutMs, text, error))
        return false;
    for (const QByteArray& line : text.split('\n')) {
        ScheduledSet set;
        // The empty piece after the final new line has no marker and is refused like any foreign
        // line. Results are added to sets, which is not cleared first.
        if (ReadLine(QString::fromUtf8(line), set))
            sets << set;
    }
    return true;
}

} // namespace CrontabEntry
