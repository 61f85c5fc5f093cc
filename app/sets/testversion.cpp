/*
 * Compares a file's version text with the program's own and words the conflict when they differ.
 * TestVersion() hands the reporter the text from VersionConflictMessage(), which
 * VersionConflictWarning() can recast for a terminal.
 */
#include "testversion.h"

#include "korvane-config.h"

QString VersionText()
{
    return QStringLiteral(KORVANE_VERSION_TEXT);
}

QString VersionConflictMessage(const QString& pcVer)
{
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("Conflit de VERSION.") + crlf
           + QStringLiteral("Version attendue: ") + VersionText() + crlf
           + QStringLiteral("Version constatée: ") + pcVer + crlf
           + QStringLiteral("Le chargement va se poursuivre, mais des erreurs sont possibles.")
           + crlf + crlf + QStringLiteral("Enregistrer le fichier dans le nouveau format.");
}

bool TestVersion(const QString& pcVer, VersionConflictReporter* reporter)
{
    if (pcVer == VersionText())
        return true;
    if (reporter)
        reporter->reportVersionConflict(VersionConflictMessage(pcVer), pcVer);
    return false;
}

QStringList VersionConflictWarning(const QString& message)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Dropping the empty part turns the six lines into five.
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // An empty message gives an empty list, which has no first line to prefix.
    if (!lines.isEmpty())
        lines.first().prepend(QStringLiteral("Avertissement : "));
    return lines;
}
