/*
 * Turns the calls of the restore and verification controllers into lines of UTF-8 text, and a
 * typed line into an overwrite answer. Output goes through WriteLine or, for the prompt, a direct
 * write, and both flush at once, so the order stays right when the streams are pipes. The one
 * state kept between calls is the last file announced, which makes repeated progress calls print a
 * single line.
 */
#include "restoreconsole.h"

#include "testversion.h"

#include <QLocale>

#include <unistd.h>

ConsoleRestoreView::ConsoleRestoreView(std::FILE* out, std::FILE* err, std::FILE* in, QObject* parent)
    : QObject(parent), m_out(out), m_err(err), m_in(in)
{
}

void ConsoleRestoreView::WriteLine(std::FILE* to, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

QString ConsoleRestoreView::SizeText(quint64 bytes)
{
    // French takes the singular for 0 and 1, hence "0 octet" and "2 octets".
    const QLocale french(QLocale::French);
    if (bytes < 1024)
        return french.toString(bytes) + (bytes > 1 ? QStringLiteral(" octets") : QStringLiteral(" octet"));
    static const char* const units[] = {"Ko", "Mo", "Go", "To"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // Stops at "To", the last unit, so a larger size just gets a larger number. 1536 bytes divide
    // once to 1.5 and give "1,5 Ko"; 15360 give "15 Ko", without a decimal from 10 up.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return french.toString(value, 'f', value < 10 ? 1 : 0) + u' ' + QLatin1String(units[unit]);
}

void ConsoleRestoreView::ShowInfo(const QString& text)
{
    WriteLine(m_out, text);
}

void ConsoleRestoreView::ShowProgress(const RestoreProgress& progress)
{
    // One line a file, as a run's "Traite" lines.
    if (progress.current.isEmpty() || progress.current == m_lastCurrent)
        return;
    m_lastCurrent = progress.current;
    WriteLine(m_out, QStringLiteral("Restaure ") + progress.current);
}

void ConsoleRestoreView::AppendMessage(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The engine's text may hold several lines or end in a line break; empty pieces are dropped so
    // that no blank line is printed.
    for (const QString& line : lines.split(u'\n', Qt::SkipEmptyParts))
        WriteLine(m_err, line);
}

OverwriteAnswer ConsoleRestoreView::AskOverwrite(const OverwriteQuestion& question)
{
    const QLocale french(QLocale::French);
    const QString format = QStringLiteral("dd/MM/yyyy HH:mm");
    WriteLine(m_out, QStringLiteral("%1 existe déjà.").arg(question.path));
    WriteLine(m_out, QStringLiteral("  sur le disque :     %1, modifié le %2")
                         .arg(SizeText(quint64(question.existingSize)), french.toString(question.existingDate, format)));
    WriteLine(m_out, QStringLiteral("  dans la sauvegarde : %1, modifié le %2")
                         .arg(SizeText(question.archivedSize), french.toString(question.archivedDate, format)));
    // An answer that is not recognised, an empty line included, asks again. The end of the input
    // leaves the loop, which would otherwise repeat the prompt for ever.
    for (;;) {
        const QByteArray prompt = QStringLiteral("Remplacer ? [o]ui, [n]on, [t]ous, [a]ucun : ").toUtf8();
        std::fwrite(prompt.constData(), 1, size_t(prompt.size()), m_out);
        std::fflush(m_out);
        char buffer[256];
        if (!m_in || !std::fgets(buffer, sizeof buffer, m_in)) {
            WriteLine(m_out, QString());
            WriteLine(m_out, QStringLiteral("Pas de réponse : les fichiers existants sont conservés."));
            return OverwriteAnswer::SkipAll;
        }
        // Trimming removes the line break that fgets keeps; without it no comparison below would
        // match.
        const QString answer = QString::fromUtf8(buffer).trimmed().toLower();
        // Read from a file or a pipe, the answer was not echoed: the log shows it.
        if (!::isatty(::fileno(m_in)))
            WriteLine(m_out, answer);
        if (answer == u"o" || answer == u"oui")
            return OverwriteAnswer::Replace;
        if (answer == u"n" || answer == u"non")
            return OverwriteAnswer::Skip;
        if (answer == u"t" || answer == u"tous")
            return OverwriteAnswer::ReplaceAll;
        if (answer == u"a" || answer == u"aucun")
            return OverwriteAnswer::SkipAll;
    }
}

void ConsoleRestoreView::ShowArchiveCheck(const ArchiveCheck& check)
{
    WriteLine(m_out, check.text);
    for (const QString& name : check.damagedFiles)
        WriteLine(m_out, QStringLiteral("    ") + name);
}

void ConsoleRestoreView::reportVersionConflict(const QString& message, const QString& /*found*/)
{
    for (const QString& line : VersionConflictWarning(message))
        WriteLine(m_err, line);
}
