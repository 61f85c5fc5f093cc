/*
 * Gives run tests what surrounds a run: a private bus for the engine and for child processes, set
 * files to start from, a blocking wait for the end, and libzip readers to check the archives made.
 * A test calls UseBus first, writes a set with SetLines and WriteRawSet, drives its controller
 * through RunToEnd, then compares ArchiveEntries or ArchiveEntry with names built by EntryName.
 * The readers open the archive read-only and discard the handle, so checking leaves the file as it
 * was.
 */
#include "runsupport.h"

#include "codepage.h"
#include "engine.h"
#include "temptree.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <zip.h>

namespace runtest {

void UseBus(const brmtest::PrivateBus& bus)
{
    tarnel::Engine::SetBusAddress(bus.address());
    tarnel::Engine::SetServerFolder(brmtest::binDir());
}

QProcessEnvironment BusEnvironment(const brmtest::PrivateBus& bus)
{
    // Starting from the system environment keeps the other variables for the child; insert
    // replaces a session bus address already there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    return env;
}

QStringList ArchiveEntries(const QString& path, bool* ok)
{
    QStringList names;
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (ok)
        *ok = za != nullptr;
    if (!za)
        return names;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        names << QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
    zip_discard(za);
    return names;
}

QByteArray ArchiveEntry(const QString& path, const QString& name, const QString& password, bool* ok)
{
    *ok = false;
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!za)
        return {};
    QByteArray content;
    const QByteArray entry = name.toUtf8();
    zip_file_t* f = password.isEmpty()
        ? zip_fopen(za, entry.constData(), 0)
        : zip_fopen_encrypted(za, entry.constData(), 0, password.toUtf8().constData());
    if (f) {
        char buffer[65536];
        zip_int64_t got = 0;
        bool failed = false;
        while ((got = zip_fread(f, buffer, sizeof buffer)) > 0)
            content.append(buffer, int(got));
        // zip_fread ends the loop with 0 at the end of the entry and with a negative value on an
        // error, so only the sign tells a full read from a broken one.
        failed = got < 0;
        *ok = zip_fclose(f) == 0 && !failed;
    }
    zip_discard(za);
    // Bytes read before a failure are dropped, so a partial entry cannot pass for its content.
    return *ok ? content : QByteArray();
}

QMap<QString, qint64> CompressedSizes(const QString& path)
{
    QMap<QString, qint64> sizes;
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!za)
        return sizes;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        // An entry whose stat fails is left out of the map, and of two entries with the same name
        // the later one's size stays.
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) == 0)
            sizes.insert(QString::fromUtf8(st.name), qint64(st.comp_size));
    }
    zip_discard(za);
    return sizes;
}

QString EntryName(const QString& path)
{
    QString name = path;
    // Strips all leading slashes: "//home/a.txt" becomes "home/a.txt".
    while (name.startsWith(u'/'))
        name.remove(0, 1);
    return name;
}

bool WriteRawSet(const QString& path, const QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes;
    // A line that gets no Windows-1252 form is written whole in UTF-8.
    for (const QString& line : lines)
        bytes += brm::ToWindows1252(line).value_or(line.toUtf8()) + "\r\n";
    return file.write(bytes) == bytes.size();
}

QStringList SetLines(const QString& destination, const QString& compression, int keep,
                     const QString& passwordLine, const QString& emptyFolders,
                     const QStringList& dataLines, const QString& version)
{
    QStringList lines{QStringLiteral("Set de sauvegarde Korvane"), version, destination, compression,
                      QString::number(keep), passwordLine};
    // Null leaves the line out, while an empty but non-null string still adds one. With one data
    // line the set has 8 lines, or 7 when emptyFolders is null.
    if (!emptyFolders.isNull())
        lines << emptyFolders;
    return lines + dataLines;
}

bool RunToEnd(RunController& controller, int ms)
{
    // The spy is connected before Activate, so a run that ends inside that call is still recorded.
    QSignalSpy ended(&controller, &RunController::RunEnded);
    controller.Activate();
    if (controller.Finished())
        return true;
    // The second test of Finished covers a run that is over although the wait saw no signal.
    return ended.wait(ms) || controller.Finished();
}

QByteArray Noise(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    // Fills whole 32-bit words: 9 << 20 bytes take 2,359,296 of them.
    gen.fillRange(reinterpret_cast<quint32*>(out.data()), size / 4);
    return out;
}


} // namespace runtest
