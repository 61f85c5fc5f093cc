#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

/// Follows one set's history file: Changed() comes once the file has been
/// written anew (by a run of this program or of another: a timer's, cron's),
/// a moment after the last change, so that a burst of writes is one signal.
class HistoryWatcher : public QObject
{
    Q_OBJECT

public:
    explicit HistoryWatcher(QObject* parent = nullptr);

    /// Follows the history of the set at absoluteSetPath; an empty path follows nothing.
    void Follow(const QString& absoluteSetPath);

Q_SIGNALS:
    void Changed();

private:
    void Check();
    QString Signature() const;

    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_settle = nullptr;
    QString m_file;
    QString m_signature;
};
