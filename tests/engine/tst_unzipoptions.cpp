// The unzip job's properties: creation values, how each one fills the
// library's option record, the listing's rules and the entry names.

#include <casyncunzip.h>
#include <munzip.h>
#include <tarnelcontract.h>

#include <QTest>

#include <cstddef>

namespace {

// An option field of the record by name.
int32_t Field(const BrmUnzipOptions& o, const QByteArray& name)
{
    // The table is built once, on the first call. It holds byte offsets, and a field that is
    // missing here cannot be asked for by name.
    static const QHash<QByteArray, std::ptrdiff_t> offsets{
        {"extractOnlyNewer", offsetof(BrmUnzipOptions, extractOnlyNewer)},
        {"spacesToUnderscores", offsetof(BrmUnzipOptions, spacesToUnderscores)},
        {"promptToOverwrite", offsetof(BrmUnzipOptions, promptToOverwrite)},
        {"quietLevel", offsetof(BrmUnzipOptions, quietLevel)},
        {"toStdout", offsetof(BrmUnzipOptions, toStdout)},
        {"test", offsetof(BrmUnzipOptions, test)},
        {"list", offsetof(BrmUnzipOptions, list)},
        {"freshen", offsetof(BrmUnzipOptions, freshen)},
        {"displayComment", offsetof(BrmUnzipOptions, displayComment)},
        {"useFolderNames", offsetof(BrmUnzipOptions, useFolderNames)},
        {"overwrite", offsetof(BrmUnzipOptions, overwrite)},
        {"crToCrlf", offsetof(BrmUnzipOptions, crToCrlf)},
        {"archiveInfo", offsetof(BrmUnzipOptions, archiveInfo)},
        {"caseSensitive", offsetof(BrmUnzipOptions, caseSensitive)},
        {"privileges", offsetof(BrmUnzipOptions, privileges)},
    };
    // The name must be one of the keys: value() gives 0 for an unknown one, and the read would
    // then land on the start of the record.
    Q_ASSERT(offsets.contains(name));
    // The offsets count bytes, so the address goes through const char* before it is read as an
    // int32_t. Each field in the table must therefore be a 32-bit integer.
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&o) + offsets.value(name));
}

} // namespace

// Each test builds its own job, so no option set by one test or data row reaches the next. The
// values are written through the job's setters or Qt properties and read back both from the record
// and from the getters.
class tst_UnzipOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void creationValues();
    void booleanMapping_data();
    void booleanMapping();
    void newerPair_data();
    void newerPair();
    void messageLevelStoredAsGiven();
    void unzipFolderSeparator_data();
    void unzipFolderSeparator();
    void zipFileEmptiesListing();
    void entryNames_data();
    void entryNames();

private:
    // No connection is opened under this name, so the handle stays unconnected and the jobs are
    // tested as plain objects, without a bus.
    QDBusConnection m_NoBus{QStringLiteral("none")};
};

void tst_UnzipOptions::creationValues()
{
    cAsyncUnzip job(m_NoBus, QStringLiteral("/test/1"));
    const BrmUnzipOptions& o = job.Options();
    // These are the same fifteen names as in the table of Field(). A field added there needs
    // adding here too, or its creation value goes unchecked.
    for (const char* name : {"extractOnlyNewer", "spacesToUnderscores", "promptToOverwrite", "quietLevel", "toStdout",
                             "test", "list", "freshen", "displayComment", "useFolderNames", "overwrite", "crToCrlf",
                             "archiveInfo", "caseSensitive", "privileges"})
        QCOMPARE(Field(o, name), 0);
    // The record's two paths start as null pointers, while the matching getters below give empty
    // texts.
    QVERIFY(o.archivePath == nullptr && o.extractFolder == nullptr);
    QCOMPARE(job.ZipFile(), QString());
    QCOMPARE(job.UnzipFolder(), QString());
    QCOMPARE(job.FileCount(), 0);
    QCOMPARE(job.TotalSize(), 0);
    QCOMPARE(job.TotalSizeCompressed(), 0);
    QCOMPARE(job.CompressionFactor(), 0);
    QCOMPARE(job.NumMembers(), 0);
    QCOMPARE(job.MessageLevel(), 0);
    QVERIFY(!job.ExtractOnlyNewer() && !job.ExtractOnlyExistingNewer() && !job.TestZip() && !job.Listing());
}

// Each row pairs a property with the field it fills; the names can differ, as with TestZip and
// test. ExtractOnlyNewer and ExtractOnlyExistingNewer are left out because they share two fields,
// which newerPair() covers.
void tst_UnzipOptions::booleanMapping_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("SpaceToUnderscore") << QByteArray("SpaceToUnderscore") << QByteArray("spacesToUnderscores");
    QTest::newRow("PromptToOverwrite") << QByteArray("PromptToOverwrite") << QByteArray("promptToOverwrite");
    QTest::newRow("TestZip") << QByteArray("TestZip") << QByteArray("test");
    QTest::newRow("Listing") << QByteArray("Listing") << QByteArray("list");
    QTest::newRow("DisplayComment") << QByteArray("DisplayComment") << QByteArray("displayComment");
    QTest::newRow("UseFolderNames") << QByteArray("UseFolderNames") << QByteArray("useFolderNames");
    QTest::newRow("OverwriteExisting") << QByteArray("OverwriteExisting") << QByteArray("overwrite");
    QTest::newRow("ConvertCRToCRLF") << QByteArray("ConvertCRToCRLF") << QByteArray("crToCrlf");
    QTest::newRow("CaseSensitiveFileNames") << QByteArray("CaseSensitiveFileNames") << QByteArray("caseSensitive");
}

// setProperty() returns false for a name the class does not declare, so a misspelt or removed
// property fails here instead of passing as a dynamic one. The field must hold exactly 1 or 0.
void tst_UnzipOptions::booleanMapping()
{
    QFETCH(QByteArray, property);
    QFETCH(QByteArray, field);
    cAsyncUnzip job(m_NoBus, QStringLiteral("/test/1"));
    // Through the object's properties, as the adaptor sets them.
    QVERIFY(job.setProperty(property.constData(), true));
    QCOMPARE(Field(job.Options(), field), 1);
    QCOMPARE(job.property(property.constData()).toBool(), true);
    QVERIFY(job.setProperty(property.constData(), false));
    QCOMPARE(Field(job.Options(), field), 0);
    QCOMPARE(job.property(property.constData()).toBool(), false);
}

void tst_UnzipOptions::newerPair_data()
{
    // Steps: "N1" ExtractOnlyNewer true, "N0" false, "E1" ExtractOnlyExistingNewer true, "E0" false.
    QTest::addColumn<QStringList>("steps");
    // The two properties are read from the two fields together: newer 1 with freshen 0 means
    // ExtractOnlyNewer, 1 with 1 means ExtractOnlyExistingNewer, and 0 with 0 means neither. They
    // are thus never both true in these rows.
    QTest::addColumn<int>("newerField");
    QTest::addColumn<int>("freshenField");
    QTest::addColumn<bool>("onlyNewer");
    QTest::addColumn<bool>("existingNewer");
    QTest::newRow("only newer") << QStringList{"N1"} << 1 << 0 << true << false;
    QTest::newRow("existing newer sets both") << QStringList{"E1"} << 1 << 1 << false << true;
    QTest::newRow("newer false after existing newer clears both") << QStringList{"E1", "N0"} << 0 << 0 << false << false;
    QTest::newRow("newer true after existing newer clears freshen") << QStringList{"E1", "N1"} << 1 << 0 << true << false;
    // E1 sets both fields and E0 clears freshen alone. What remains is 1 and 0, so
    // ExtractOnlyNewer reads true although no step has set it.
    QTest::newRow("existing newer false keeps newer") << QStringList{"E1", "E0"} << 1 << 0 << true << false;
    QTest::newRow("existing newer false alone") << QStringList{"E0"} << 0 << 0 << false << false;
}

void tst_UnzipOptions::newerPair()
{
    QFETCH(QStringList, steps);
    QFETCH(int, newerField);
    QFETCH(int, freshenField);
    QFETCH(bool, onlyNewer);
    QFETCH(bool, existingNewer);
    cAsyncUnzip job(m_NoBus, QStringLiteral("/test/1"));
    // The first letter picks the setter and the last digit the value. The steps run on one job in
    // the order given, since the result depends on what the earlier ones left.
    for (const QString& step : steps) {
        if (step.startsWith(u'N'))
            job.SetExtractOnlyNewer(step.endsWith(u'1'));
        else
            job.SetExtractOnlyExistingNewer(step.endsWith(u'1'));
    }
    QCOMPARE(job.Options().extractOnlyNewer, newerField);
    QCOMPARE(job.Options().freshen, freshenField);
    QCOMPARE(job.ExtractOnlyNewer(), onlyNewer);
    QCOMPARE(job.ExtractOnlyExistingNewer(), existingNewer);
}

void tst_UnzipOptions::messageLevelStoredAsGiven()
{
    cAsyncUnzip job(m_NoBus, QStringLiteral("/test/1"));
    // The plain 7 goes through like the named levels: a level is neither clamped nor translated on
    // its way to quietLevel. One job takes them all, so each replaces the one before.
    for (int level : {int(tarnel::euzNoMessages), int(tarnel::euzPartialMessages), 7, int(tarnel::euzAllMessages)}) {
        job.SetMessageLevel(level);
        QCOMPARE(job.Options().quietLevel, level);
        QCOMPARE(job.MessageLevel(), level);
    }
}

void tst_UnzipOptions::unzipFolderSeparator_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("read");
    QTest::newRow("appended") << QStringLiteral("/home/me/out") << QStringLiteral("/home/me/out/");
    QTest::newRow("kept") << QStringLiteral("/home/me/out/") << QStringLiteral("/home/me/out/");
    // Setting an empty folder still appends the separator, giving "/". A folder that was never set
    // reads as empty instead, as creationValues() checks.
    QTest::newRow("empty") << QString() << QStringLiteral("/");
    QTest::newRow("relative") << QStringLiteral("out") << QStringLiteral("out/");
}

void tst_UnzipOptions::unzipFolderSeparator()
{
    QFETCH(QString, set);
    QFETCH(QString, read);
    cAsyncUnzip job(m_NoBus, QStringLiteral("/test/1"));
    job.SetUnzipFolder(set);
    QCOMPARE(job.UnzipFolder(), read);
}

void tst_UnzipOptions::zipFileEmptiesListing()
{
    cAsyncUnzip job(m_NoBus, QStringLiteral("/test/1"));
    ArchiveEntry entry;
    entry.Filename = QStringLiteral("a.txt");
    job.AddListedEntry(entry);
    // The same entry added twice counts twice: the listing does not merge duplicates. Naming
    // another archive then drops both, so the count never describes the previous file.
    job.AddListedEntry(entry);
    QCOMPARE(job.FileCount(), 2);
    job.SetZipFile(QStringLiteral("/x.zip"));
    QCOMPARE(job.FileCount(), 0);
    QCOMPARE(job.ZipFile(), QStringLiteral("/x.zip"));
}

// Names are split at the last slash, which goes into neither half: "a/b/c.txt" gives "a/b" and
// "c.txt". Without a slash the directory is empty; with a slash at the end the file is empty.
void tst_UnzipOptions::entryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("file");
    QTest::newRow("nested") << QStringLiteral("a/b/c.txt") << QStringLiteral("a/b") << QStringLiteral("c.txt");
    QTest::newRow("top") << QStringLiteral("c.txt") << QString() << QStringLiteral("c.txt");
    QTest::newRow("folder") << QStringLiteral("a/b/") << QStringLiteral("a/b") << QString();
    QTest::newRow("spaces and accents") << QStringLiteral("été 2021/a b.txt") << QStringLiteral("été 2021")
                                        << QStringLiteral("a b.txt");
}

void tst_UnzipOptions::entryNames()
{
    QFETCH(QString, name);
    QFETCH(QString, directory);
    QFETCH(QString, file);
    ArchiveEntry entry;
    mUnzip::SplitEntryName(name, &entry.FileDirectory, &entry.Filename);
    QCOMPARE(entry.FileDirectory, directory);
    QCOMPARE(entry.Filename, file);
    // Joining the halves must give the name back, with no leading slash when the directory is
    // empty. Folder entries, whose file half is empty, are left out of this round trip.
    if (!file.isEmpty())
        QCOMPARE(cAsyncUnzip::EntryArchiveName(entry), name);
}

// The tests need a QCoreApplication but no display.
QTEST_GUILESS_MAIN(tst_UnzipOptions)
#include "tst_unzipoptions.moc"
