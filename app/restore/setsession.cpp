/*
 * Carries the steps a restore and a verification share: take a set, find its archives, obtain the
 * engine's unzip job and announce how it ended. OpenSet or UseSet comes first, because
 * FindArchives searches with the set's destination and file name, and DescribeArchives then fills
 * in the list found. Failures in these steps go through End, so a caller that gets false or null
 * has nothing left to report.
 */
#include "setsession.h"

#include "mfichiers.h"
#include "restoreview.h"
#include "unzipjob.h"

#include <QLocale>

const QString SetSession::EngineLostText =
    QStringLiteral("Le moteur de compression s'est arrêté avant la fin de l'opération.");

// French keeps the singular for 0 as well as 1, so the plural starts at 2: "0 fichier", "1
// fichier", "2 fichiers".
QString CountText(int n, const QString& one, const QString& many)
{
    return (n > 1 ? many : one).arg(QLocale(QLocale::French).toString(n));
}

QString Quoted(const QString& text)
{
    return QStringLiteral("« ") + text + QStringLiteral(" »");
}

QString LibraryLine(const QString& sMsg)
{
    QString text = mFichiers::TrimAtNul(sMsg);
    // Only the line end goes. Leading spaces stay, since VerifyController::OnProgress recognises a
    // skipped entry by them.
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

SetSession::SetSession(RestoreView& view, JobFactory factory, QObject* parent)
    : QObject(parent), m_view(view), m_factory(std::move(factory))
{
}

SetSession::~SetSession()
{
    if (m_job && !m_job->IsReleased())
        m_job->Release();
}

void SetSession::End(RestoreOutcome outcome, const QString& text)
{
    m_view.ShowInfo(text);
    // Stored before the signal, so that a slot of Ended already finds Finished() true.
    m_outcome = outcome;
    Q_EMIT Ended(outcome);
}

void SetSession::EngineFailed(const brm::Error& error)
{
    if (!error.description.isEmpty())
        m_view.AppendMessage(error.description);
    End(RestoreOutcome::EngineUnreachable, EngineLostText);
}

void SetSession::OnEngineLost()
{
    if (!Finished())
        End(RestoreOutcome::EngineUnreachable, EngineLostText);
}

bool SetSession::OpenSet(const QString& setPath)
{
    QString error;
    m_setPath = setPath;
    if (!ReadRestoreSet(setPath, m_set, &m_view, error)) {
        End(RestoreOutcome::SetUnreadable, error);
        return false;
    }
    return true;
}

void SetSession::UseSet(const BackupSet& set, const QString& setPath)
{
    m_set = set;
    m_setPath = setPath;
}

bool SetSession::FindArchives()
{
    QString error;
    if (!FindSetArchives(m_set.Destination, mFichiers::GetFileName(m_setPath), m_archives, error)) {
        End(RestoreOutcome::SetUnreadable, error);
        return false;
    }
    return true;
}

QString SetSession::NoArchiveText() const
{
    return QStringLiteral("Aucune sauvegarde du set %1 dans %2.")
        .arg(mFichiers::GetFileName(m_setPath), m_set.Destination);
}

tarnel::UnzipJob* SetSession::Job()
{
    if (m_job)
        return m_job.get();
    QString error;
    // An empty factory leaves the job null and takes the same failure path, with no message to
    // append.
    if (m_factory)
        m_job = m_factory(error);
    if (!m_job) {
        if (!error.isEmpty())
            m_view.AppendMessage(error);
        End(RestoreOutcome::EngineUnreachable, QStringLiteral("Impossible de démarrer le moteur de compression."));
        return nullptr;
    }
    connect(m_job.get(), &tarnel::UnzipJob::EngineLost, this, &SetSession::OnEngineLost);
    ConnectJob(m_job.get());
    return m_job.get();
}

bool SetSession::DescribeArchives()
{
    tarnel::UnzipJob* job = Job();
    if (!job)
        return false;
    m_listedOnJob.clear();
    for (SetArchive& archive : m_archives) {
        brm::Error error;
        // A negative result is an engine failure and stops the loop; an archive that merely cannot
        // be read lets it go on.
        if (DescribeArchive(*job, archive, error) < 0) {
            EngineFailed(error);
            return false;
        }
    }
    return true;
}
