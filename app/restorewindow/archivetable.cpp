/*
 * Turns a set's archives into the rows of a tree list and formats their sizes and dates in French.
 * Headers, RowTexts and the column numbers in Fill share one column order and must change
 * together.
 */
#include "archivetable.h"

#include "mfichiers.h"
#include "restoreconsole.h"

#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>

namespace ArchiveTable {

QStringList Headers()
{
    return {QStringLiteral("N°"), QStringLiteral("Date"), QStringLiteral("Taille"), QStringLiteral("Fichiers"),
            QStringLiteral("Cryptée")};
}

QString SizeText(quint64 bytes)
{
    return ConsoleRestoreView::SizeText(bytes);
}

QString DateText(const QDateTime& when)
{
    return QLocale(QLocale::French).toString(when, QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString ListedDateText(const QString& iso)
{
    // Cut from the text as it comes, 100,000 times over for a big archive.
    if (iso.size() < 16)
        return iso;
    // Picks fixed positions without checking them: "2026-12-25T21:28:00" has its day at 8, month
    // at 5 and time at 11, giving "25/12/2026 21:28".
    return iso.mid(8, 2) + u'/' + iso.mid(5, 2) + u'/' + iso.left(4) + u' ' + iso.mid(11, 5);
}

QStringList RowTexts(const SetArchive& archive)
{
    // A count of -1 marks an archive with no listing, so its encryption is unknown too and that
    // cell stays blank.
    const bool readable = archive.fileCount >= 0;
    return {archive.number.isEmpty() ? QStringLiteral("—") : archive.number, DateText(archive.modified),
            SizeText(quint64(archive.size)),
            readable ? QLocale(QLocale::French).toString(archive.fileCount) : QStringLiteral("illisible"),
            !readable ? QString() : archive.encrypted ? QStringLiteral("oui") : QStringLiteral("non")};
}

void Fill(QTreeWidget* list, const QList<SetArchive>& archives)
{
    list->clear();
    for (const SetArchive& archive : archives) {
        // Constructing the item with the list as parent appends it and hands over ownership.
        auto* row = new QTreeWidgetItem(list, RowTexts(archive));
        row->setToolTip(0, mFichiers::GetFileName(archive.path));
        for (int column : {2, 3})
            row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
}

} // namespace ArchiveTable
