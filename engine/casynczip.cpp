#include "casynczip.h"

#include "connectionpointadaptor.h"
#include "eventchanneladaptor.h"
#include "mstart.h"
#include "mzip.h"
#include "objectadaptor.h"
#include "zipadaptor.h"

#include <tarnelcontract.h>
#include <tarnelevents.h>

namespace {
const QString Source = QStringLiteral("Tarnel.cAsyncZip");

bool IsRelative(const QString& path)
{
    return !path.isEmpty() && !path.startsWith(u'/');
}

bool IsRelative(const QByteArray& path)
{
    return !path.isEmpty() && !path.startsWith('/');
}

QByteArray SpecName(const QString& spec)
{
    QByteArray name = spec.toUtf8();
    // toUtf8() leaves room for three bytes a character.
    name.squeeze();
    return name;
}
} // namespace

cAsyncZip::cAsyncZip(const QDBusConnection& bus, const QString& path) : JobObject(bus, path)
{
    new cAsyncZipAdaptor(this);
    new ObjectAdaptor(this);
    new ConnectionPointAdaptor(this);
    new EventChannelAdaptor(this);
    SetStoreDirectories(true);
    SetStoreFolderNames(false);
    SetRecurseSubDirs(false);
    SetMessageLevel(tarnel::ezpNoMessages);
    SetCompressionLevel(tarnel::ezpDefault);
}

JobObject* cAsyncZip::CreateInstance(const QDBusConnection& bus, const QString& path)
{
    return new cAsyncZip(bus, path);
}

QString cAsyncZip::ErrorSource() const
{
    return Source;
}

void cAsyncZip::Zip()
{
    // A Complete answered on the event channel just before this call came
    // over the bus has ended the job.
    TakeInChannelAnswers();
    if (m_Running) {
        RaiseError({brm::ErrAlreadyRunning, Source, QStringLiteral("Already running.")});
        return;
    }
    // A relative path would be taken from tarnel's own folder, which is none
    // of the client's business: it needs a BasePath.
    if (m_BasePath.trimmed().isEmpty()) {
        QString relative = IsRelative(m_ZipFile) ? m_ZipFile : QString();
        for (qsizetype i = 0; relative.isEmpty() && i < m_FileSpecs.size(); ++i) {
            if (IsRelative(m_FileSpecs.at(i)))
                relative = QString::fromUtf8(m_FileSpecs.at(i));
        }
        if (!relative.isEmpty()) {
            RaiseError({tarnel::ErrRelativeWithoutBase, Source,
                        QStringLiteral("A relative path needs a BasePath: %1").arg(relative)});
            return;
        }
    }
    m_Running = true;
    mStart::QueueStart(this);
}

int cAsyncZip::MessageLevel() const
{
    if (m_Options.verbose != 0)
        return tarnel::ezpAllMessages;
    if (m_Options.quiet != 0)
        return tarnel::ezpPartialMessages;
    return tarnel::ezpNoMessages;
}

void cAsyncZip::SetMessageLevel(int value)
{
    switch (value) {
    case tarnel::ezpAllMessages:
        m_Options.verbose = 1;
        m_Options.quiet = 0;
        break;
    case tarnel::ezpPartialMessages:
        m_Options.verbose = 0;
        m_Options.quiet = 1;
        break;
    case tarnel::ezpNoMessages:
        m_Options.verbose = 0;
        m_Options.quiet = 0;
        break;
    default:
        break;
    }
}

void cAsyncZip::SetCompressionLevel(int value)
{
    if (value >= 0 && value <= 9)
        m_Options.level = char('0' + value);
}

int cAsyncZip::AddFileSpec(const QString& sSpec)
{
    m_FileSpecs.append(SpecName(sSpec));
    return 0;
}

int cAsyncZip::AddFileSpecs(const QStringList& sSpecs)
{
    m_FileSpecs.reserve(m_FileSpecs.size() + sSpecs.size());
    for (const QString& spec : sSpecs)
        m_FileSpecs.append(SpecName(spec));
    return 0;
}

QStringList cAsyncZip::FileSpecs() const
{
    QStringList specs;
    specs.reserve(m_FileSpecs.size());
    for (const QByteArray& name : m_FileSpecs)
        specs.append(QString::fromUtf8(name));
    return specs;
}

QDBusVariant cAsyncZip::FileSpec(int nIndex)
{
    if (nIndex < 1 || nIndex > m_FileSpecs.size()) {
        RaiseError({brm::ErrIndexOutOfRange, Source, QStringLiteral("Subscript out of range")});
        return QDBusVariant(QString());
    }
    return QDBusVariant(QString::fromUtf8(m_FileSpecs.at(nIndex - 1)));
}

void cAsyncZip::Start()
{
    int result = mZip::RunZip(this);
    // The running flag is cleared the moment the Complete handlers have
    // answered, so a Zip sent right after them is never refused.
    RaiseComplete(result, [this] { m_Running = false; });
}

void cAsyncZip::RaiseProgress(const QString& sMsg)
{
    // A D-Bus text cannot hold U+0000: the message travels without the NUL
    // that ends it, and the client library puts it back.
    QString text = sMsg;
    if (text.endsWith(QChar(u'\0')))
        text.chop(1);
    PostEvent(tarnel::ZipEvents, int(tarnel::ZipEvent::Progress), {text});
    if (m_BigFileNext) {
        // The library works on it a while without a word: the client shows
        // that file meanwhile.
        m_BigFileNext = false;
        FlushPosted();
    }
}

bool cAsyncZip::RaiseCancel(const QString& sMsg, quint64 size)
{
    constexpr quint64 BigFile = 1 << 20;
    m_BigFileNext = size >= BigFile;
    // The answer to an earlier Cancel stops the job here, with no more event;
    // so does the loss of the bus, which leaves no one to hand the archive to.
    if (StopAnswered() || BusLost())
        return true;
    QVariantList args{sMsg, false};
    // With one sink the question does not hold the library up: its answer
    // stops the job at the next callback, and at the latest before the
    // archive takes its place (WaitForStop).
    if (PostStopQuestion(tarnel::ZipEvents, int(tarnel::ZipEvent::Cancel), args))
        return StopAnswered();
    RaiseEvent(tarnel::ZipEvents, int(tarnel::ZipEvent::Cancel), args);
    return args.at(1).toBool();
}

bool cAsyncZip::WaitForStop()
{
    return WaitForAnswers() || BusLost();
}

void cAsyncZip::RaisePasswordRequest(QString& sPassword, bool& bCancel)
{
    QVariantList args{sPassword, bCancel};
    RaiseEvent(tarnel::ZipEvents, int(tarnel::ZipEvent::PasswordRequest), args);
    sPassword = args.at(0).toString();
    bCancel = args.at(1).toBool();
}

void cAsyncZip::RaiseCommentRequest(QString& sComment, bool& bCancel, bool& bClear)
{
    QVariantList args{sComment, bCancel, bClear};
    RaiseEvent(tarnel::ZipEvents, int(tarnel::ZipEvent::CommentRequest), args);
    sComment = args.at(0).toString();
    bCancel = args.at(1).toBool();
    bClear = args.at(2).toBool();
}

void cAsyncZip::RaiseComplete(int& lResult, const std::function<void()>& answered)
{
    QVariantList args{lResult};
    RaiseEvent(tarnel::ZipEvents, int(tarnel::ZipEvent::Complete), args, answered);
    lResult = args.at(0).toInt();
}
