// The zip job's properties: creation values and how each one fills the
// library's option record.

#include <casynczip.h>
#include <tarnelcontract.h>

#include <QTest>

#include <cstddef>

namespace {

// An option field of the record by name.
int32_t Field(const BrmZipOptions& o, const QByteArray& name)
{
    // The keys repeat the members' names so that a data row can pick a field by text. Only int32_t
    // members belong here, because the read below takes that type at the offset.
    static const QHash<QByteArray, std::ptrdiff_t> offsets{
        {"encrypt", offsetof(BrmZipOptions, encrypt)},
        {"includeSystemAndHidden", offsetof(BrmZipOptions, includeSystemAndHidden)},
        {"storeVolumeLabel", offsetof(BrmZipOptions, storeVolumeLabel)},
        {"noFolderEntries", offsetof(BrmZipOptions, noFolderEntries)},
        {"junkFolderNames", offsetof(BrmZipOptions, junkFolderNames)},
        {"recurse", offsetof(BrmZipOptions, recurse)},
        {"update", offsetof(BrmZipOptions, update)},
        {"freshen", offsetof(BrmZipOptions, freshen)},
        {"move", offsetof(BrmZipOptions, move)},
        {"comment", offsetof(BrmZipOptions, comment)},
        {"crlfToLf", offsetof(BrmZipOptions, crlfToLf)},
        {"lfToCrlf", offsetof(BrmZipOptions, lfToCrlf)},
        {"grow", offsetof(BrmZipOptions, grow)},
        {"deleteEntries", offsetof(BrmZipOptions, deleteEntries)},
        {"verbose", offsetof(BrmZipOptions, verbose)},
        {"quiet", offsetof(BrmZipOptions, quiet)},
    };
    // For a name missing from the table, value() gives 0 and the read would silently return
    // whatever lies at the start of the record.
    Q_ASSERT(offsets.contains(name));
    // The offsets count bytes, so the record's address must become a char pointer before one is
    // added.
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&o) + offsets.value(name));
}

} // namespace

// Qt Test calls each slot ending in _data before its namesake, which then runs once for each row.
// Every test body builds a job of its own, so no option set by one row reaches the next.
class tst_ZipOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void creationValues_data();
    void creationValues();
    void untouchedFieldsStayZero();
    void booleanMapping_data();
    void booleanMapping();
    void messageLevel_data();
    void messageLevel();
    void compressionLevel_data();
    void compressionLevel();
    void fileSpecs();

private:
    // Nothing here opens a connection called "none", so this one stays disconnected: the jobs get
    // the connection they ask for without a bus running.
    QDBusConnection m_NoBus{QStringLiteral("none")};
};

void tst_ZipOptions::creationValues_data()
{
    // A byte array, because property() and setProperty() take the name as a const char pointer.
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("ZipFile") << QByteArray("ZipFile") << QVariant(QString());
    QTest::newRow("BasePath") << QByteArray("BasePath") << QVariant(QString());
    QTest::newRow("Encrypt") << QByteArray("Encrypt") << QVariant(false);
    QTest::newRow("IncludeSystemAndHiddenFiles") << QByteArray("IncludeSystemAndHiddenFiles") << QVariant(false);
    QTest::newRow("StoreVolumeLabel") << QByteArray("StoreVolumeLabel") << QVariant(false);
    // The one switch that starts true. Its field holds the opposite, so the record still shows 0
    // (noFolderEntries).
    QTest::newRow("StoreDirectories") << QByteArray("StoreDirectories") << QVariant(true);
    QTest::newRow("StoreFolderNames") << QByteArray("StoreFolderNames") << QVariant(false);
    QTest::newRow("RecurseSubDirs") << QByteArray("RecurseSubDirs") << QVariant(false);
    QTest::newRow("UpdateOnlyIfNewer") << QByteArray("UpdateOnlyIfNewer") << QVariant(false);
    QTest::newRow("FreshenFiles") << QByteArray("FreshenFiles") << QVariant(false);
    QTest::newRow("MoveFiles") << QByteArray("MoveFiles") << QVariant(false);
    QTest::newRow("AddComment") << QByteArray("AddComment") << QVariant(false);
    // The cast puts a plain int into the variant instead of an enum type. This level is the state
    // with verbose and quiet both 0.
    QTest::newRow("MessageLevel") << QByteArray("MessageLevel") << QVariant(int(tarnel::ezpNoMessages));
    QTest::newRow("CompressionLevel") << QByteArray("CompressionLevel") << QVariant(int(tarnel::ezpDefault));
    QTest::newRow("ConvertCRLFToLF") << QByteArray("ConvertCRLFToLF") << QVariant(false);
    QTest::newRow("ConvertLFToCRLF") << QByteArray("ConvertLFToCRLF") << QVariant(false);
    QTest::newRow("FileSpecCount") << QByteArray("FileSpecCount") << QVariant(0);
    QTest::newRow("AllowAppend") << QByteArray("AllowAppend") << QVariant(false);
    QTest::newRow("DeleteEntries") << QByteArray("DeleteEntries") << QVariant(false);
}

// The value is read by name through the meta-object system, as outside code would. A name the
// class doesn't declare gives an invalid variant, so a renamed property fails its row.
void tst_ZipOptions::creationValues()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    cAsyncZip job(m_NoBus, QStringLiteral("/t"));
    QCOMPARE(job.property(property.constData()), value);
}

// Checks the record of a job on which no setter was called. Despite the name, two fields are
// expected to be other than zero: junkFolderNames and level.
void tst_ZipOptions::untouchedFieldsStayZero()
{
    cAsyncZip job(m_NoBus, QStringLiteral("/t"));
    const BrmZipOptions& o = job.Options();
    QCOMPARE(o.noFolderEntries, 0);
    // StoreFolderNames starts false and this field is its inverse, hence 1.
    QCOMPARE(o.junkFolderNames, 1);
    QCOMPARE(o.recurse, 0);
    // The level is kept as a digit character, not as the number 6.
    QCOMPARE(o.level, '6');
    QCOMPARE(o.verbose, 0);
    QCOMPARE(o.quiet, 0);
    // The fields are listed by hand, so a new option is checked only once it is added here. A
    // failure shows the value found but not which field held it.
    for (int32_t flag : {o.useTempFolder, o.suffixes, o.encrypt, o.includeSystemAndHidden, o.storeVolumeLabel,
                         o.noExtraAttributes, o.excludeAfterDate, o.includeAfterDate, o.crlfToLf, o.lfToCrlf,
                         o.grow, o.dosNames, o.move, o.deleteEntries, o.update, o.freshen, o.junkSfx,
                         o.latestTime, o.comment, o.offsets, o.privileges, o.encryptionSupported, o.repair})
        QCOMPARE(flag, 0);
    // Pointers can't join the int32_t list above, so they are compared on their own.
    QVERIFY(o.date == nullptr && o.rootFolder == nullptr && o.tempFolder == nullptr);
}

// Each row gives the number expected in the field for both states, since true isn't stored as 1
// everywhere.
void tst_ZipOptions::booleanMapping_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("whenTrue");
    QTest::addColumn<int>("whenFalse");
    QTest::newRow("Encrypt") << QByteArray("Encrypt") << QByteArray("encrypt") << 1 << 0;
    QTest::newRow("IncludeSystemAndHiddenFiles") << QByteArray("IncludeSystemAndHiddenFiles")
                                                 << QByteArray("includeSystemAndHidden") << 1 << 0;
    QTest::newRow("StoreVolumeLabel") << QByteArray("StoreVolumeLabel") << QByteArray("storeVolumeLabel") << 1 << 0;
    // The property says "store" and the field says "don't": true must write 0 and false 1. The
    // next row works the same way.
    QTest::newRow("StoreDirectories inverted") << QByteArray("StoreDirectories") << QByteArray("noFolderEntries") << 0 << 1;
    QTest::newRow("StoreFolderNames inverted") << QByteArray("StoreFolderNames") << QByteArray("junkFolderNames") << 0 << 1;
    // Recursion is stored as 2, so code that merely copied the bool into the field would fail
    // here.
    QTest::newRow("RecurseSubDirs 2") << QByteArray("RecurseSubDirs") << QByteArray("recurse") << 2 << 0;
    QTest::newRow("UpdateOnlyIfNewer") << QByteArray("UpdateOnlyIfNewer") << QByteArray("update") << 1 << 0;
    QTest::newRow("FreshenFiles") << QByteArray("FreshenFiles") << QByteArray("freshen") << 1 << 0;
    QTest::newRow("MoveFiles") << QByteArray("MoveFiles") << QByteArray("move") << 1 << 0;
    QTest::newRow("AddComment") << QByteArray("AddComment") << QByteArray("comment") << 1 << 0;
    QTest::newRow("ConvertCRLFToLF") << QByteArray("ConvertCRLFToLF") << QByteArray("crlfToLf") << 1 << 0;
    QTest::newRow("ConvertLFToCRLF") << QByteArray("ConvertLFToCRLF") << QByteArray("lfToCrlf") << 1 << 0;
    QTest::newRow("AllowAppend") << QByteArray("AllowAppend") << QByteArray("grow") << 1 << 0;
    QTest::newRow("DeleteEntries") << QByteArray("DeleteEntries") << QByteArray("deleteEntries") << 1 << 0;
}

// Both states are set in turn, so at least one step changes the creation value. StoreDirectories
// is already true: the first step leaves noFolderEntries at 0, the second turns it to 1.
void tst_ZipOptions::booleanMapping()
{
    QFETCH(QByteArray, property);
    QFETCH(QByteArray, field);
    QFETCH(int, whenTrue);
    QFETCH(int, whenFalse);
    cAsyncZip job(m_NoBus, QStringLiteral("/t"));
    // setProperty() returns false for an undeclared name, even though it then stores a dynamic
    // property that would read back correctly. Checking the result keeps a misspelt name from
    // passing that far.
    QVERIFY(job.setProperty(property.constData(), true));
    QCOMPARE(Field(job.Options(), field), whenTrue);
    // The getter has to undo the mapping: a recurse of 2 must read as true, and so must a
    // noFolderEntries of 0.
    QCOMPARE(job.property(property.constData()), QVariant(true));
    QVERIFY(job.setProperty(property.constData(), false));
    QCOMPARE(Field(job.Options(), field), whenFalse);
    QCOMPARE(job.property(property.constData()), QVariant(false));
}

// One level is spread over two fields: 0 gives verbose 1, 1 gives quiet 1, and 2 clears both.
void tst_ZipOptions::messageLevel_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("verbose");
    QTest::addColumn<int>("quiet");
    QTest::addColumn<int>("reads");
    QTest::newRow("all") << 2 << 0 << 1 << 0 << 0;
    QTest::newRow("partial") << 0 << 1 << 0 << 1 << 1;
    QTest::newRow("none after all") << 0 << 2 << 0 << 0 << 2;
    QTest::newRow("none after partial") << 1 << 2 << 0 << 0 << 2;
    // From here on the value is outside 0 to 2 and must leave the earlier level alone, neither
    // clamped nor reset.
    QTest::newRow("5 keeps all") << 0 << 5 << 1 << 0 << 0;
    QTest::newRow("5 keeps partial") << 1 << 5 << 0 << 1 << 1;
    QTest::newRow("-1 keeps none") << 2 << -1 << 0 << 0 << 2;
    QTest::newRow("3 keeps partial") << 1 << 3 << 0 << 1 << 1;
}

void tst_ZipOptions::messageLevel()
{
    QFETCH(int, before);
    QFETCH(int, value);
    QFETCH(int, verbose);
    QFETCH(int, quiet);
    QFETCH(int, reads);
    cAsyncZip job(m_NoBus, QStringLiteral("/t"));
    // The first call sets the state that the second must replace or keep. In "5 keeps partial", 1
    // sets quiet to 1, then 5 is ignored and the level still reads 1.
    job.SetMessageLevel(before);
    job.SetMessageLevel(value);
    QCOMPARE(job.Options().verbose, verbose);
    QCOMPARE(job.Options().quiet, quiet);
    QCOMPARE(job.MessageLevel(), reads);
}

void tst_ZipOptions::compressionLevel_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<char>("character");
    QTest::addColumn<int>("reads");
    QTest::newRow("ezpNone") << 0 << '0' << 0;
    QTest::newRow("ezpFast") << 2 << '2' << 2;
    QTest::newRow("ezpDefault") << 6 << '6' << 6;
    QTest::newRow("ezpMax") << 9 << '9' << 9;
    QTest::newRow("1") << 1 << '1' << 1;
    // Out of range means ignored, not clamped: 10 leaves the creation level '6' and doesn't become
    // '9'.
    QTest::newRow("10 changes nothing") << 10 << '6' << 6;
    QTest::newRow("-1 changes nothing") << -1 << '6' << 6;
    QTest::newRow("99 changes nothing") << 99 << '6' << 6;
}

void tst_ZipOptions::compressionLevel()
{
    QFETCH(int, value);
    QFETCH(char, character);
    QFETCH(int, reads);
    cAsyncZip job(m_NoBus, QStringLiteral("/t"));
    job.SetCompressionLevel(value);
    // The record and the getter are compared separately, since one holds a character and the other
    // gives a number: 9 is stored as '9' and reads as 9.
    QCOMPARE(job.Options().level, character);
    QCOMPARE(job.CompressionLevel(), reads);
}

void tst_ZipOptions::fileSpecs()
{
    cAsyncZip job(m_NoBus, QStringLiteral("/t"));
    // The result is 0 for each of the three additions, so it reports success and not the position
    // in the list.
    QCOMPARE(job.AddFileSpec(QStringLiteral("/a/*.txt")), 0);
    QCOMPARE(job.AddFileSpec(QStringLiteral("b c")), 0);
    // The same specification again: duplicates are kept, in the order they were added, which makes
    // the count 3.
    QCOMPARE(job.AddFileSpec(QStringLiteral("/a/*.txt")), 0);
    QCOMPARE(job.FileSpecCount(), 3);
    QCOMPARE(job.FileSpecs(), (QStringList{"/a/*.txt", "b c", "/a/*.txt"}));
    // Clearing must leave the list usable, so one more addition has to bring the count to 1 and
    // not 4.
    job.ClearFileSpecs();
    QCOMPARE(job.FileSpecCount(), 0);
    QCOMPARE(job.AddFileSpec(QStringLiteral("x")), 0);
    QCOMPARE(job.FileSpecCount(), 1);
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_ZipOptions)
#include "tst_zipoptions.moc"
