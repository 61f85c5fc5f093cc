/*
 * Loads the unzip library once per process and drives it for the tests, recording what it does
 * through its callbacks. The callbacks carry no context, so they find their UnzipRun through the
 * file-level pointer current, which run() sets just before the library call and clears just after.
 * Service calls are counted from 0 in serviceCalls; they are answered at once, or with goAhead at
 * a later confirm, and confirmedCalls tells how far the answers have come. Two further functions
 * run outside programs, one with separate output streams and one on a terminal.
 */
#include "unziplib.h"

#include "temptree.h"

#include <QProcess>

#include <dlfcn.h>

#include <cstring>

#include <unistd.h>

namespace unziptest {

// The static is filled by the first call and kept, a failure included: a load that failed is not
// tried again. The handle is not closed, so the function pointers stay valid to the end of the
// process.
const Library& Library::get()
{
    static Library library = [] {
        Library l;
        const QByteArray path = (brmtest::binDir() + "/libbrmuz320.so").toLocal8Bit();
        // RTLD_NOW resolves the library's symbols here, so an unresolved one shows as an error now
        // and not in the middle of a test.
        void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            l.error = QString::fromLocal8Bit(dlerror());
            return l;
        }
        l.unzip = reinterpret_cast<decltype(l.unzip)>(dlsym(handle, "Wiz_SingleEntryUnzip"));
        l.validate = reinterpret_cast<decltype(l.validate)>(dlsym(handle, "Wiz_Validate"));
        l.version = reinterpret_cast<decltype(l.version)>(dlsym(handle, "UzpVersion2"));
        l.setConfirm = reinterpret_cast<decltype(l.setConfirm)>(dlsym(handle, "Wiz_SetConfirm"));
        // run() tests unzip alone, so any missing entry point clears it.
        if (!l.unzip || !l.validate || !l.version || !l.setConfirm) {
            l.error = "an entry point is missing";
            l.unzip = nullptr;
        }
        return l;
    }();
    return library;
}

namespace {

// Set only while run() is inside the library; the callbacks use it without a test for null.
UnzipRun* current = nullptr;
int serviceCalls = 0;

// The length comes from count, not from a terminating zero.
int32_t onPrint(const char* text, uint32_t count)
{
    const QString s = QString::fromUtf8(text, qsizetype(count));
    current->prints << s;
    current->printed += s;
    return 0;
}

int32_t onReplace(const char* name)
{
    current->replaceAsked << QString::fromUtf8(name);
    current->unconfirmedAtPrompt << serviceCalls - current->confirmedCalls;
    return current->replaceAnswers.isEmpty() ? BRMUZ_DO_NOT_OVERWRITE : current->replaceAnswers.takeFirst();
}

int32_t onPassword(char* buffer, int32_t size, const char* prompt, const char* name)
{
    current->passwordPrompts << QString::fromUtf8(prompt);
    current->unconfirmedAtPrompt << serviceCalls - current->confirmedCalls;
    current->passwordNames << QString::fromUtf8(name);
    if (current->passwords.isEmpty())
        return 1;
    const QByteArray password = current->passwords.takeFirst().toUtf8();
    // The buffer must hold the terminating zero too: with a size of 10, a password of 9 bytes fits
    // and one of 10 is refused.
    if (password.size() >= size)
        return 1;
    std::memcpy(buffer, password.constData(), size_t(password.size()) + 1);
    return 0;
}

void onMessage(uint32_t packedSize, uint32_t size, int16_t factor, uint32_t day, uint32_t month, uint32_t year,
               uint32_t hour, uint32_t minute, char flag, const char* name, const char* method, uint32_t crc,
               char encryption)
{
    current->listed << Listed{packedSize, size, factor, day, month, year, hour, minute, flag,
                              QString::fromUtf8(name), QString::fromUtf8(method), crc, encryption};
}

int32_t onService(const char* name, uint32_t number)
{
    current->serviceNames << QString::fromUtf8(name);
    current->serviceNumbers << number;
    if (current->serviceMicroseconds > 0)
        ::usleep(useconds_t(current->serviceMicroseconds));
    if (current->goAhead) {
        ++serviceCalls;
        return 0; // the answer comes with the confirm
    }
    // Without goAhead each call is answered as it is made, so the unconfirmed count at a prompt is
    // 0.
    current->confirmedCalls = serviceCalls + 1;
    // The number compared is the one before the increment: stopAtService 0 stops the first call,
    // and -1 matches none.
    return serviceCalls++ == current->stopAtService ? 1 : 0;
}

// Returns how many of the wanted calls may go on. With 3 confirmed, 4 wanted and stopAnswerAt 5,
// the range is 3 to 6, so 2 go on and confirmedCalls becomes 5; with no stop in the range it
// returns 4.
int32_t onConfirm(uint32_t wanted)
{
    current->confirms << wanted;
    current->unconfirmedAtConfirm << serviceCalls - current->confirmedCalls;
    if (current->atConfirm)
        current->atConfirm();
    const int first = current->confirmedCalls;
    const int stop = current->stopAnswerAt;
    const int go = stop >= first && stop < first + int(wanted) ? stop - first : int(wanted);
    current->confirmedCalls = first + go;
    return go;
}

} // namespace

UnzipRun::UnzipRun()
{
    std::memset(&options, 0, sizeof options);
    std::memset(&callbacks, 0, sizeof callbacks);
    options.useFolderNames = 1;
}

// Returns the library's result, or -1 when it could not be loaded. Each name list has 1024 slots
// and ends with an empty string, so at most 1023 names fit.
int UnzipRun::run(const QString& archive, const QString& folder)
{
    const Library& library = Library::get();
    if (!library.unzip)
        return -1;
    QList<QByteArray> includeBytes, excludeBytes;
    QList<char*> includeList(1024, nullptr), excludeList(1024, nullptr);
    static char empty[1] = {0};
    for (const QString& name : include)
        includeBytes << name.toUtf8();
    for (const QString& name : exclude)
        excludeBytes << name.toUtf8();
    for (int i = 0; i < includeBytes.size(); ++i)
        includeList[i] = includeBytes[i].data();
    includeList[includeBytes.size()] = empty;
    for (int i = 0; i < excludeBytes.size(); ++i)
        excludeList[i] = excludeBytes[i].data();
    excludeList[excludeBytes.size()] = empty;

    const QByteArray archiveBytes = archive.toUtf8();
    const QByteArray folderBytes = folder.toUtf8();
    options.archivePath = archiveBytes.constData();
    options.extractFolder = folderBytes.constData();
    callbacks.print = onPrint;
    callbacks.sound = nullptr;
    callbacks.replace = onReplace;
    callbacks.password = onPassword;
    callbacks.message = withMessageCallback ? onMessage : nullptr;
    callbacks.service = onService;
    current = this;
    serviceCalls = 0;
    confirmedCalls = 0;
    library.setConfirm(goAhead ? onConfirm : nullptr);
    const int result = library.unzip(int32_t(includeBytes.size()), includeList.data(), int32_t(excludeBytes.size()),
                                     excludeList.data(), &options, &callbacks);
    // The confirm is set in the library itself, apart from the callbacks, so it is taken out
    // before another run.
    library.setConfirm(nullptr);
    current = nullptr;
    // Both paths point into local arrays that end with this call.
    options.archivePath = nullptr;
    options.extractFolder = nullptr;
    return result;
}

// The flag stays set in options, so a later run of the same object lists too.
int UnzipRun::list(const QString& archive)
{
    options.list = 1;
    return run(archive);
}

int UnzipRun::test(const QString& archive)
{
    options.test = 1;
    return run(archive);
}

int UnzipRun::extract(const QString& archive, const QString& folder)
{
    return run(archive, folder);
}

int runTool(const QString& program, const QStringList& arguments, const QString& workingFolder, QByteArray* out,
            QByteArray* err)
{
    QProcess process;
    // Names outside ASCII are shown as they are only in a UTF-8 locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    // A program that reads its input gets an end of file instead of waiting until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    // After a crash exitCode() means nothing, so -1 stands for it.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int runInTerminal(const QString& program, const QStringList& arguments, QString& text, const QString& workingFolder)
{
    // Both outputs of the child go to the one terminal, which keeps their order. On Linux, reading
    // fails once the child's side is closed, and that ends the loop. A child killed by signal 9
    // gives -9, which leaves Python as exit code 247.
    static const QString script = QStringLiteral(
        "import os, pty, sys\n"
        "pid, fd = pty.fork()\n"
        "if pid == 0:\n"
        "    os.execvp(sys.argv[1], sys.argv[1:])\n"
        "out = b''\n"
        "while True:\n"
        "    try:\n"
        "        d = os.read(fd, 65536)\n"
        "    except OSError:\n"
        "        break\n"
        "    if not d:\n"
        "        break\n"
        "    out += d\n"
        "sys.stdout.buffer.write(out)\n"
        "sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n");
    QByteArray out;
    const int code = runTool("python3", QStringList{"-c", script, program} + arguments, workingFolder, &out);
    // A terminal writes each line feed as a carriage return and a line feed.
    text = QString::fromUtf8(out).replace("\r\n", "\n");
    return code;
}

} // namespace unziptest
