/*
 * Gives a fuzzing process one scratch folder and puts inputs there as real files. The first call
 * that needs the folder creates it, points XDG_CONFIG_HOME below it and registers its removal;
 * later calls reuse it. A failed write or expectation aborts, which skips exit handlers and leaves
 * the folder behind.
 */
#include "fuzzinput.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

namespace {

QString makeWorkFolder()
{
    // run.sh gives a folder of its own, which it clears even after crashes.
    QByteArray base = qgetenv("KORVANE_FUZZ_TMP");
    if (base.isEmpty())
        base = QDir(QStringLiteral("/dev/shm")).exists() ? QByteArray("/dev/shm")
                                                         : QFile::encodeName(QDir::tempPath());
    QByteArray pattern = base + "/korvane-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    const QString folder = QFile::decodeName(pattern);
    const QByteArray config = pattern + "/config";
    ::setenv("XDG_CONFIG_HOME", config.constData(), 1);
    // Static because the atexit handler can capture nothing; built before the registration, it is
    // destroyed only after the handler has run.
    static QByteArray toRemove;
    toRemove = pattern;
    std::atexit([] { QDir(QFile::decodeName(toRemove)).removeRecursively(); });
    return folder;
}

} // namespace

const QString& WorkFolder()
{
    static const QString folder = makeWorkFolder();
    return folder;
}

QString WriteInput(const uint8_t* data, size_t size, const char* name)
{
    const QString path = WorkFolder() + u'/' + QString::fromLatin1(name);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(native.constData());
        std::abort();
    }
    size_t done = 0;
    // A write may take fewer bytes than asked; an empty input skips the loop and leaves an empty
    // file.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(native.constData());
            std::abort();
        }
        done += size_t(n);
    }
    ::close(fd);
    return path;
}

void Fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "==fuzz== expectation failed: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "==fuzz== %s\n", detail.toLocal8Bit().constData());
    std::abort();
}

} // namespace fuzz
