#pragma once

#include "history.h"

#include <QList>
#include <QString>
#include <QWidget>

class HistoryWatcher;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

/// The history of one set in a window of its own ("Historique de NAME"): its
/// last 100 runs, newest first, one row each (start, end, outcome, status,
/// how it was started, archive, files not read), those that did not succeed
/// in red; the run selected in full below (its archive, the files not read,
/// its messages). The window follows the history file: a run that ends
/// while it is open (a timer's, the editor's) shows at once.
///
/// Controls by name: lblSet, lisHistorique, txtDétails, cmdFermer.
class frmHistorique : public QWidget
{
    Q_OBJECT

public:
    enum Column { Start, End, Outcome, Status, StartedFrom, Archive, Unread };

    /// The window for the set file at setPath (made absolute), as a window
    /// of its own over owner. Not shown yet.
    explicit frmHistorique(const QString& setPath, QWidget* owner = nullptr);
    ~frmHistorique() override;

    /// Shows the history window of the set at setPath over owner, the one
    /// already open for that set when there is one (raised), and returns it.
    /// It is deleted when closed.
    static frmHistorique* ShowFor(QWidget* owner, const QString& setPath);

    QString SetPath() const { return m_setPath; }
    /// The runs shown, newest first.
    const QList<RunRecord>& Runs() const { return m_runs; }
    /// Reads the history file again.
    void Reload();

    QLabel* lblSet() const { return m_lblSet; }
    QTreeWidget* lisHistorique() const { return m_lisHistorique; }
    QPlainTextEdit* txtDetails() const { return m_txtDetails; }
    QPushButton* cmdFermer() const { return m_cmdFermer; }

    /// The text of txtDétails for run.
    static QString DetailsText(const RunRecord& run);

private:
    void ShowDetails();

    QString m_setPath;
    QList<RunRecord> m_runs;
    QLabel* m_lblSet = nullptr;
    QTreeWidget* m_lisHistorique = nullptr;
    QPlainTextEdit* m_txtDetails = nullptr;
    QPushButton* m_cmdFermer = nullptr;
    HistoryWatcher* m_watcher = nullptr;
};
