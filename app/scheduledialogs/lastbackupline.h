#pragma once

#include "history.h"

#include <QLabel>
#include <QList>
#include <QString>

class HistoryWatcher;

/// The line that tells how the set shown last ran, "Dernière sauvegarde :
/// DATE — résultat" (DATE as "26/12/2026 à 02:30"; "Dernière sauvegarde :
/// aucune" before its first run), red when that run did not succeed. It
/// follows the set's history file, so that a run that ends elsewhere (a
/// timer's) shows too. Where the window is too narrow for it, the line ends
/// with "…" and its tooltip holds it whole. A click on it asks for the set's
/// history (clicked()).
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

    /// Any width: the line never widens the window.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_setPath;
    HistoryWatcher* m_watcher = nullptr;
};
