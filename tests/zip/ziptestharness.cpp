/*
 * Resolves the zip library's four C functions at run time and turns each archive call into a
 * ZipRun holding what the callbacks were given. The callbacks have no context argument, so a run
 * publishes its ZipLibrary and its result through two file-level pointers: answers are read from
 * the one, records written to the other. load() has to succeed before a run or getOptions(), which
 * call straight through the resolved pointers. The remaining functions examine archives on their
 * own, through libzip or the raw bytes, or run shell commands.
 */
#include "ziptestharness.h"

#include <temptree.h>

#include <QFile>
#include <QProcess>

#include <zip.h>

#include <dlfcn.h>

#include <vector>

namespace ziptest {

namespace {

using InitFn = int32_t (*)(const BrmZipCallbacks*);
using SetOptionsFn = int32_t (*)(const BrmZipOptions*);
using GetOptionsFn = BrmZipOptions (*)();
using ArchiveFn = int32_t (*)(int32_t, const char*, char**);

InitFn s_init = nullptr;
SetOptionsFn s_setOptions = nullptr;
GetOptionsFn s_getOptions = nullptr;
ArchiveFn s_archive = nullptr;

// Set only while runCountAt() is in its call, null otherwise. Runs must therefore not overlap or
// nest: a whenServed hook that started another run would leave both null for the rest of the outer
// one.
ZipLibrary* s_library = nullptr;
ZipRun* s_run = nullptr;

int32_t onPrint(const char* text, uint32_t count)
{
    s_run->prints.append(QString::fromUtf8(text, qsizetype(count)));
    return 0;
}

int32_t onComment(char* buffer)
{
    // Counted even when no comment is written; the return value is the same in both cases.
    ++s_run->commentCalls;
    if (s_library->answerComment) {
        // Clearing the buffer first leaves zeros after a short comment; at most 4096 bytes of it
        // are copied.
        memset(buffer, 0, BRMZ_COMMENT_BUFFER);
        memcpy(buffer, s_library->comment.constData(), size_t(qMin<qsizetype>(s_library->comment.size(), 4096)));
    }
    return 1;
}

int32_t onPassword(char* buffer, int32_t size, const char*, const char* name)
{
    // With several requests in a run, the entry name and the print count are those of the last
    // one; only this counter adds up.
    ++s_run->passwordCalls;
    s_run->passwordEntry = QString::fromUtf8(name);
    s_run->printsBeforePassword = int(s_run->prints.size());
    if (s_library->password.isEmpty())
        return 1;
    memset(buffer, 0, size_t(size));
    // At most size - 1 bytes are copied, so the last zero stays as terminator: with a size of 16,
    // a 20-byte password is cut to 15.
    memcpy(buffer, s_library->password.constData(), size_t(qMin<qsizetype>(s_library->password.size(), size - 1)));
    return 0;
}

int32_t onService(const char* name, uint32_t size)
{
    s_run->served.append({QString::fromUtf8(name), size});
    if (s_library->whenServed)
        s_library->whenServed(s_run->served.last().first);
    // The entry is already in the list, so the first call sees a size of 1: stopAt 0 stops at the
    // first entry, stopAt 2 at the third. Calls after that one get 0 again.
    return s_library->stopAt >= 0 && s_run->served.size() == s_library->stopAt + 1 ? 1 : 0;
}

zip_t* openArchive(const QString& archive)
{
    int error = 0;
    return zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
}

} // namespace

QString ZipLibrary::load()
{
    // The handle is never closed, so the pointers stay valid for the whole process and later
    // objects share them.
    if (s_archive)
        return QString();
    const QString path = brmtest::binDir() + QStringLiteral("/libbrmz320.so");
    // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than in the middle of
    // a run.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return QString::fromUtf8(dlerror());
    s_init = reinterpret_cast<InitFn>(dlsym(handle, "ZpInit"));
    s_setOptions = reinterpret_cast<SetOptionsFn>(dlsym(handle, "ZpSetOptions"));
    s_getOptions = reinterpret_cast<GetOptionsFn>(dlsym(handle, "ZpGetOptions"));
    s_archive = reinterpret_cast<ArchiveFn>(dlsym(handle, "ZpArchive"));
    if (!s_init || !s_setOptions || !s_getOptions || !s_archive)
        return QStringLiteral("a zip function is missing from ") + path;
    return QString();
}

ZipLibrary::ZipLibrary()
{
    // The three texts point to an empty literal instead of null, and the level is the character
    // '6', not the number 6.
    options = BrmZipOptions();
    options.date = options.rootFolder = options.tempFolder = "";
    options.level = '6';
}

BrmZipOptions ZipLibrary::getOptions()
{
    return s_getOptions();
}

ZipRun ZipLibrary::run(const QString& archive, const QStringList& names)
{
    return runCount(int(names.size()), archive, names);
}

ZipRun ZipLibrary::runCount(int count, const QString& archive, const QStringList& names)
{
    return runCountAt(count, archive.toUtf8(), names);
}

ZipRun ZipLibrary::runAt(const QByteArray& archivePath, const QStringList& names)
{
    return runCountAt(int(names.size()), archivePath, names);
}

// All the run variants end here. The count is passed on unchanged, even when it differs from the
// number of names.
ZipRun ZipLibrary::runCountAt(int count, const QByteArray& path, const QStringList& names)
{
    ZipRun result;
    s_library = this;
    s_run = &result;
    // Owns the bytes the slots point to, so it must live until s_archive returns.
    std::vector<QByteArray> texts;
    for (const QString& name : names)
        texts.push_back(name.toUtf8());
    // The caller's block of 1024 slots, one more when the test asks for more.
    std::vector<char*> slots(std::max<size_t>(1024, texts.size() + 1), nullptr);
    static char empty[1] = {0};
    for (size_t i = 0; i < texts.size(); ++i)
        slots[i] = texts[i].data();
    // The slot after the last name holds an empty string and the rest stay null. With 3 names,
    // slots 0 to 2 are names, slot 3 is empty and slots 4 to 1023 are null.
    slots[texts.size()] = empty;
    const BrmZipCallbacks callbacks = {onPrint, onComment, onPassword, onService};
    // Callbacks and options are handed over before each call, so a change to options takes effect
    // on the next run.
    s_init(&callbacks);
    s_setOptions(&options);
    result.result = s_archive(count, path.constData(), slots.data());
    s_run = nullptr;
    s_library = nullptr;
    return result;
}

QStringList entryNames(const QString& archive)
{
    QStringList names;
    zip_t* za = openArchive(archive);
    if (!za)
        return names;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        names.append(QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0)));
    zip_discard(za);
    return names;
}

// The flags go to both the lookup and the opening, so ZIP_FL_COMPRESSED yields the bytes as
// stored. A missing entry and an empty one both give an empty array.
static QByteArray readEntry(const QString& archive, const QString& name, const QByteArray& password,
                            zip_flags_t flags)
{
    QByteArray data;
    zip_t* za = openArchive(archive);
    if (!za)
        return data;
    zip_stat_t st;
    const QByteArray n = name.toUtf8();
    if (zip_stat(za, n.constData(), flags, &st) == 0) {
        zip_file_t* f = password.isEmpty() ? zip_fopen(za, n.constData(), flags)
                                           : zip_fopen_encrypted(za, n.constData(), flags, password.constData());
        if (f) {
            char buffer[65536];
            zip_int64_t got;
            while ((got = zip_fread(f, buffer, sizeof buffer)) > 0)
                data.append(buffer, qsizetype(got));
            zip_fclose(f);
        }
    }
    zip_discard(za);
    return data;
}

QByteArray entryData(const QString& archive, const QString& name, const QByteArray& password)
{
    return readEntry(archive, name, password, 0);
}

QByteArray entryRaw(const QString& archive, const QString& name)
{
    // Read from the file itself, entry after entry, so that encrypted data
    // comes as stored too (libzip wants the password for it).
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = file.readAll();
    // Reads a little-endian number from its highest byte down: the bytes 34 12 give 0x1234.
    const auto le = [&](qsizetype at, int size) {
        quint64 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | uchar(bytes.at(at + i));
        return value;
    };
    const QByteArray wanted = name.toUtf8();
    qsizetype at = 0;
    // Steps from one 30-byte local header to the next and ends at the first other signature, such
    // as the central directory's. This relies on entries lying end to end with their packed size
    // in the local header.
    while (at + 30 <= bytes.size() && bytes.mid(at, 4) == QByteArray("PK\3\4", 4)) {
        const quint64 packed = le(at + 18, 4);
        const qsizetype nameLength = qsizetype(le(at + 26, 2));
        const qsizetype extraLength = qsizetype(le(at + 28, 2));
        // This value marks a ZIP64 entry, whose real size is in the extra field; libzip reads that
        // one.
        if (packed == 0xFFFFFFFFu)
            return readEntry(archive, name, QByteArray(), ZIP_FL_COMPRESSED);
        // A header at 0 with a 5-byte name, no extra field and 100 packed bytes has its data at 35
        // and the next header at 135.
        const qsizetype data = at + 30 + nameLength + extraLength;
        if (bytes.mid(at + 30, nameLength) == wanted)
            return bytes.mid(data, qsizetype(packed));
        at = data + qsizetype(packed);
    }
    return QByteArray();
}

int entryMethod(const QString& archive, const QString& name)
{
    int method = -1;
    zip_t* za = openArchive(archive);
    if (!za)
        return method;
    zip_stat_t st;
    if (zip_stat(za, name.toUtf8().constData(), 0, &st) == 0)
        method = st.comp_method;
    zip_discard(za);
    return method;
}

QByteArray archiveComment(const QString& archive)
{
    QByteArray comment;
    zip_t* za = openArchive(archive);
    if (!za)
        return comment;
    int length = 0;
    if (const char* text = zip_get_archive_comment(za, &length, ZIP_FL_ENC_RAW))
        comment = QByteArray(text, length);
    zip_discard(za);
    return comment;
}

int shell(const QString& folder, const QString& command, QByteArray* out, int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    // On a timeout the process is killed and waited for, and out is left untouched. A command
    // ended by a signal also gives -1, below.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (out)
        *out = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString infoZipOutput(const QString& folder, const QString& arguments, int* exitCode)
{
    QByteArray out;
    // The arguments reach bash as they stand, so names with spaces must come already quoted.
    const int code = shell(folder, QStringLiteral("zip ") + arguments, &out);
    if (exitCode)
        *exitCode = code;
    return QString::fromUtf8(out);
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace ziptest
