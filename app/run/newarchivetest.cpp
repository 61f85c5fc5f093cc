/*
 * Reads a new archive back through an unzip job in test mode and reduces what the job signals to
 * one verdict. Start connects the handlers before it launches the job, so that nothing signalled
 * during the launch is missed. Cancel notes the entry being tested, Progress ties error messages
 * to that entry, and Complete turns the result number into the verdict. Each verdict passes
 * through Finish, which lets just the first one out.
 */
#include "newarchivetest.h"

#include "mfichiers.h"
#include "settings.h"
#include "unzipjob.h"

#include <tarnelcontract.h>

namespace {

constexpr int kStopped = 80;

} // namespace

bool NewArchiveTest::Enabled()
{
    const QString value = brm::GetSetting(QString::fromLatin1(brm::kAppName), QStringLiteral("Run"),
                                          QStringLiteral("VerifyNew"), QStringLiteral("0"))
                              .trimmed();
    return value == u"1" || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

NewArchiveTest::NewArchiveTest(std::function<bool()> cancelRequested, QObject* parent)
    : QObject(parent), m_cancelRequested(std::move(cancelRequested))
{
}

NewArchiveTest::~NewArchiveTest()
{
    if (m_job && !m_job->IsReleased())
        m_job->Release();
}

void NewArchiveTest::Finish(Verdict verdict, const QStringList& damaged, const QString& why)
{
    // m_finished is never cleared, so an object reports one test; a later verdict, such as an
    // error returned after EngineLost, is dropped.
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT Finished(verdict, damaged, why);
}

void NewArchiveTest::Start(const QString& path, const QString& password)
{
    m_password = password;
    brm::Error error;
    QString detail;
    m_job = tarnel::UnzipJob::Create(&error, &detail);
    if (!m_job) {
        Finish(Verdict::NotTested, {}, detail.isEmpty() ? error.description : detail);
        return;
    }
    tarnel::UnzipJob* job = m_job.get();
    connect(job, &tarnel::UnzipJob::Cancel, this, [this](const QString& sMsg, bool& bCancel) {
        m_current = sMsg;
        bCancel = m_cancelRequested && m_cancelRequested();
    });
    connect(job, &tarnel::UnzipJob::PasswordRequest, this, [this](QString& sPassword, bool& bCancel, const QString&) {
        // Once: asked again, the password did not open the entry.
        if (m_passwordGiven || m_password.isEmpty()) {
            bCancel = true;
            return;
        }
        m_passwordGiven = true;
        sPassword = m_password;
    });
    connect(job, &tarnel::UnzipJob::Progress, this, [this](const QString& sMsg) {
        const QString text = mFichiers::TrimAtNul(sMsg).trimmed();
        // The engine's words are matched by fragments. The entry named by the last Cancel signal
        // takes the blame, once even after several messages, and m_why keeps the first text.
        if (text.contains(QLatin1String("bad CRC")) || text.contains(QLatin1String("invalid compressed data"))
            || text.contains(QLatin1String("bad authentication code")) || text.contains(QLatin1String("error:"))
            || text.contains(QLatin1String("incorrect password"))) {
            if (!m_current.isEmpty() && !m_damaged.contains(m_current))
                m_damaged << m_current;
            if (m_why.isEmpty())
                m_why = text;
        }
    });
    connect(job, &tarnel::UnzipJob::EngineLost, this, [this] {
        Finish(Verdict::NotTested, {}, QStringLiteral("Le moteur de compression s'est arrêté."));
    });
    connect(job, &tarnel::UnzipJob::Complete, this, [this](int& lResult) {
        // 80 gives Cancelled, 0 gives Good, and another number, say 2, gives Damaged; if no
        // message explained it, why becomes "résultat 2 du test".
        Verdict verdict = Verdict::Good;
        if (lResult == kStopped)
            verdict = Verdict::Cancelled;
        else if (lResult != 0)
            verdict = Verdict::Damaged;
        if (verdict == Verdict::Damaged && m_why.isEmpty())
            m_why = QStringLiteral("résultat %1 du test").arg(lResult);
        Finish(verdict, m_damaged, m_why);
    });
    // Each step runs only if the ones before it returned no error; the first error ends the test
    // as NotTested.
    error = job->SetZipFile(path);
    if (!error)
        error = job->SetTestZip(true);
    if (!error)
        error = job->SetMessageLevel(tarnel::euzPartialMessages);
    if (!error)
        error = job->unzip();
    if (error)
        Finish(Verdict::NotTested, {}, error.description);
}
