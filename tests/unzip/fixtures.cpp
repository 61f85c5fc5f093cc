/*
 * Builds a sample tree with known content and has command-line archivers pack it, so that tests
 * can compare what is read from an archive with its sources. makeSampleTree() has to fill "src"
 * before makeArchives() packs it, which picks the tool and its options by the archive's name. Each
 * tool wrapper counts only exit code 0 as success. filesUnder() gives sorted relative names, so
 * two trees can be compared as lists.
 */
#include "fixtures.h"

#include "unziplib.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

namespace unziptest {

bool makeSampleTree(brmtest::TempTree& tree, const QString& rel)
{
    // An even second: DOS times have a two-second step.
    const QDateTime when(QDate(2021, 3, 4), QTime(12, 34, 56));
    QByteArray numbers;
    for (int i = 1; i <= 2000; ++i)
        numbers += QByteArray::number(i) + '\n';
    QByteArray noise(5000, '\0');
    quint32 seed = 12345;
    for (char& c : noise) {
        // The fixed seed gives the same bytes on every run, with the product wrapping at 32 bits.
        // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly: the
        // first seed becomes 3554416254 (0xD3DC167E), so the first byte is 0xDC.
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    const QString r = rel + u'/';
    // The chain stops at the first failure. Folder times are set last, since creating a file in a
    // folder changes that folder's time.
    return tree.file(r + "dir/a.txt", "hello world\nline2\n", when)
           && tree.file(r + "dir/b.bin", noise, when)
           && tree.file(r + "dir/sub/c.txt", numbers, when)
           && tree.file(r + "zero", QByteArray(), when)
           && tree.file(r + "name with spaces.txt", "spaces\n", when)
           && tree.file(r + QString::fromUtf8("d\xc3\xa9j\xc3\xa0 vu.txt"), "accents\n", when)
           // An odd second: the DOS time says 12:35, the Unix time field 12:34:59.
           && tree.file(r + "odd-second.txt", "odd\n", when.addSecs(3))
           && tree.folder(r + "empty")
           && tree.setMTime(r + "empty", when)
           && tree.setMTime(r + "dir/sub", when)
           && tree.setMTime(r + "dir", when);
}

bool infoZip(const QString& archive, const QString& folder, const QStringList& args)
{
    // Packing "." from inside folder keeps the entry names relative to it. The archive path should
    // be absolute, as a relative one would be taken from there too.
    return runTool("zip", QStringList{"-r", "-q"} + args + QStringList{archive, "."}, folder) == 0;
}

bool sevenZip(const QString& archive, const QString& folder, const QStringList& args)
{
    return runTool("7z", QStringList{"a", "-tzip", "-bd", "-y"} + args + QStringList{archive, "."}, folder) == 0;
}

bool bsdtarZip(const QString& archive, const QString& folder)
{
    return runTool("bsdtar", {"--format", "zip", "-cf", archive, "-C", folder, "."}) == 0;
}

bool pythonZip(const QString& archive, const QString& folder, const QString& script)
{
    // With -c, argv[0] is "-c" itself, so the paths start at argv[1]. The script follows on a line
    // of its own and must begin unindented.
    const QString program = "import sys, os, zipfile, stat, struct, io\n"
                            "ARCHIVE = sys.argv[1]\nFOLDER = sys.argv[2]\n" + script;
    return runTool("python3", {"-c", program, archive, folder}) == 0;
}

bool makeArchives(brmtest::TempTree& tree, const QStringList& names, const QString& pythonExtra)
{
    const QString src = tree.path("src");
    const QHash<QString, QStringList> infoZipArgs{
        {"infozip.zip", {}}, {"infozip-max.zip", {"-9"}}, {"infozip-fast.zip", {"-1"}},
        {"infozip-crypt.zip", {"-P", "secret"}}, {"infozip-zip64.zip", {"-fz"}}};
    const QHash<QString, QStringList> sevenZipArgs{
        {"7z-deflate.zip", {}}, {"7z-store.zip", {"-mx0"}}, {"7z-bzip2.zip", {"-mm=BZip2"}},
        {"7z-lzma.zip", {"-mm=LZMA"}},
        {"7z-deflate64.zip", {"-mm=Deflate64", "-mx=9"}}, {"7z-zipcrypto.zip", {"-pPW", "-mem=ZipCrypto"}},
        {"7z-aes.zip", {"-pPW", "-mem=AES256"}}};
    for (const QString& name : names) {
        const QString archive = tree.path(name);
        bool made = false;
        // The test is contains(), not an empty value(), because "infozip.zip" is a known name with
        // no options. An unknown name matches no branch and leaves made false.
        if (infoZipArgs.contains(name)) {
            made = infoZip(archive, src, infoZipArgs.value(name));
        } else if (sevenZipArgs.contains(name)) {
            made = sevenZip(archive, src, sevenZipArgs.value(name));
        } else if (name == "bsdtar.zip") {
            made = bsdtarZip(archive, src);
        } else if (name == "python.zip") {
            // Sorting the walk fixes the entry order whatever the file system returns. Adding dirs
            // to files gives folders entries too, so "empty" is kept.
            made = pythonZip(archive, src, "z = zipfile.ZipFile(ARCHIVE, 'w', zipfile.ZIP_DEFLATED)\n"
                                           "for root, dirs, files in sorted(os.walk(FOLDER)):\n"
                                           "    for name in sorted(dirs + files):\n"
                                           "        full = os.path.join(root, name)\n"
                                           "        z.write(full, os.path.relpath(full, FOLDER))\n"
                                           + pythonExtra + "\nz.close()\n");
        }
        if (!made) {
            qWarning("cannot make %s", qPrintable(name));
            return false;
        }
    }
    return true;
}

QStringList filesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    // The extra 1 drops the slash: with root "/tmp/t", "/tmp/t/dir/a.txt" becomes "dir/a.txt". A
    // root ending in "/" would lose a letter of each name.
    while (it.hasNext())
        files << it.next().mid(root.size() + 1);
    files.sort();
    return files;
}

QString fixture(const QString& name)
{
    return brmtest::sourceDir() + "/tests/unzip/fixtures/" + name;
}

} // namespace unziptest
