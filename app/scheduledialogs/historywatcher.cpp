/*
 * Turns file-system notifications about one set's history file into a single signal. Follow picks
 * the file and records its signature; a notification restarts a short timer, and when that runs
 * out Check compares the signature with the recorded one and emits Changed only if they differ.
 */
#include "historywatcher.h"

#include "history.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

HistoryWatcher::HistoryWatcher(QObject* parent)
    : QObject(parent), m_watcher(new QFileSystemWatcher(this)), m_settle(new QTimer(this))
{
    m_settle->setSingleShot(true);
    // Starting a running timer begins the 150 ms again: notifications at 0, 100 and 200 ms lead to
    // one Check, at about 350 ms.
    m_settle->setInterval(150);
    // The file is replaced whole (written aside, renamed): its folder tells.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_settle, qOverload<>(&QTimer::start));
    connect(m_settle, &QTimer::timeout, this, &HistoryWatcher::Check);
}

void HistoryWatcher::Follow(const QString& absoluteSetPath)
{
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    m_file.clear();
    m_signature.clear();
    if (absoluteSetPath.isEmpty())
        return;
    m_file = History::FileFor(absoluteSetPath);
    // The watcher can't follow a folder that does not exist, so it is made even before a first
    // run.
    QDir().mkpath(History::Folder());
    m_watcher->addPath(History::Folder());
    if (QFileInfo::exists(m_file))
        m_watcher->addPath(m_file);
    m_signature = Signature();
}

// Empty for a file that does not exist, so its creation or removal counts as a change too.
QString HistoryWatcher::Signature() const
{
    const QFileInfo file(m_file);
    if (!file.exists())
        return {};
    return QStringLiteral("%1 %2 %3")
        .arg(file.lastModified().toMSecsSinceEpoch())
        .arg(file.size())
        .arg(file.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch());
}

void HistoryWatcher::Check()
{
    if (m_file.isEmpty())
        return;
    // A renamed file is a new one to the watcher.
    if (QFileInfo::exists(m_file) && !m_watcher->files().contains(m_file))
        m_watcher->addPath(m_file);
    const QString now = Signature();
    if (now == m_signature)
        return;
    m_signature = now;
    Q_EMIT Changed();
}
