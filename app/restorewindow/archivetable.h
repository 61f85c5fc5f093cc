#pragma once

#include "setarchives.h"

#include <QList>
#include <QString>
#include <QStringList>

class QTreeWidget;

/// The list of a set's archives as both restore windows show it: one row an
/// archive, newest first, with its number, date and time, size, file count
/// and whether it is encrypted; the archive's file name as the row's tooltip.
namespace ArchiveTable {

/// The columns' titles: "N°", "Date", "Taille", "Fichiers", "Cryptée".
QStringList Headers();
/// Fills list with one row per archive, in the order given; the columns
/// after Headers() are left empty.
void Fill(QTreeWidget* list, const QList<SetArchive>& archives);
/// The texts of one row, in the order of Headers().
QStringList RowTexts(const SetArchive& archive);

/// A size as the restore windows show it ("12,3 Ko", "512 octets").
QString SizeText(quint64 bytes);
/// The date and time of an archive ("25/12/2026 21:28").
QString DateText(const QDateTime& when);
/// The date of a listed file, given as "2026-12-25T21:28:00": "25/12/2026 21:28".
QString ListedDateText(const QString& iso);

} // namespace ArchiveTable
