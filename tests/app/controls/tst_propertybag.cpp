/*
 * Checks a bag of named values that leaves out a value equal to its default, so that a name it
 * lacks reads back as the default the caller gives. The bag is tried alone first, then saved to an
 * INI group and loaded again, where saving must also clear the group's older keys.
 */
#include "propertybag.h"

#include <QSettings>
#include <QtTest>

class tst_PropertyBag : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultIsNotWritten();
    void missingReadsDefault();
    void settingsRoundTrip();
};

void tst_PropertyBag::defaultIsNotWritten()
{
    brm::PropertyBag bag;
    bag.WriteProperty("Caption", "Messages", "Label1");
    bag.WriteProperty("Enabled", true, true);
    QCOMPARE(bag.Values().keys(), QStringList{"Caption"});
    // Writing the default again takes an earlier value away.
    bag.WriteProperty("Caption", "Label1", "Label1");
    QVERIFY(bag.Values().isEmpty());
}

void tst_PropertyBag::missingReadsDefault()
{
    brm::PropertyBag bag(QVariantMap{{"Max", 9}});
    QCOMPARE(bag.ReadProperty("Max", 100).toInt(), 9);
    QCOMPARE(bag.ReadProperty("Min", 0).toInt(), 0);
    QCOMPARE(bag.ReadProperty("WindowCaption", "Choisir un répertoire").toString(),
             QStringLiteral("Choisir un répertoire"));
}

void tst_PropertyBag::settingsRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("design.ini");
    {
        // The first QSettings lives in this inner scope so that its destructor writes the file
        // before the second one reads it.
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup("brmCompte");
        s.setValue("Stale", 1); // from an earlier save: must go
        brm::PropertyBag bag;
        bag.WriteProperty("Max", 9, 100);
        bag.WriteProperty("Text", "/home/é/sauvegardes", QString());
        bag.Save(s);
        s.endGroup();
    }
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup("brmCompte");
    const brm::PropertyBag bag = brm::PropertyBag::Load(s);
    // Max (9 against a default of 100) and Text (not empty) were kept; Stale is not counted.
    QCOMPARE(bag.Values().size(), 2);
    QCOMPARE(bag.ReadProperty("Max", 100).toInt(), 9);
    QCOMPARE(bag.ReadProperty("Text").toString(), QStringLiteral("/home/é/sauvegardes"));
    QVERIFY(!bag.Contains("Stale"));
}

QTEST_APPLESS_MAIN(tst_PropertyBag)
#include "tst_propertybag.moc"
