#pragma once

#include "history.h"

#include <QLabel>
#include <QList>
#include <QString>

class HistoryWatcher;

/// The line that tells how the set shown last ran, "Dernière sauvegarde :
/// DATE — résultat" ("Dernière sauvegarde : aucune" before its first run),
/// red when that run did not succeed. It follows the set's history file, so
/// that a run that ends elsewhere (a timer's) shows too. A click on it asks
/// for the set's history (clicked()).
class LastBackupLine : public QLabel
{
    Q_OBJECT

public:
    explicit LastBackupLine(QWidget* parent = nullptr);

    /// Shows the line of the set file at setPath; an empty path is a set
    /// without file, which has no run kept.
    void ShowSet(const QString& setPath);
    /// Reads the set's history again.
    void Refresh();

    /// The line for a set whose runs are runs (oldest first).
    static QString Text(const QList<RunRecord>& runs);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_setPath;
    HistoryWatcher* m_watcher = nullptr;
};
