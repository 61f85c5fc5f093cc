#include "settings.h"

#include <QtTest>

class tst_Settings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void missingReadsDefault();
    void roundTripInFile();
    void unwritableStoreFails();

private:
    QTemporaryDir m_home;
};

void tst_Settings::init()
{
    qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
}

void tst_Settings::missingReadsDefault()
{
    QCOMPARE(brm::GetSetting(brm::kAppName, "MRU", "1", "défaut"), QStringLiteral("défaut"));
}

void tst_Settings::roundTripInFile()
{
    QVERIFY(brm::SaveSetting(brm::kAppName, "MRU", "1", "/home/é/Set 1.ksv"));
    QVERIFY(brm::SaveSetting(brm::kAppName, "Adding", "View", "3"));
    QCOMPARE(brm::GetSetting(brm::kAppName, "MRU", "1"), QStringLiteral("/home/é/Set 1.ksv"));
    const QString file = m_home.path() + "/Brumo/Brumo App Korvane.ini";
    QCOMPARE(brm::SettingsFilePath(), file);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray ini = f.readAll();
    QVERIFY(ini.contains("[MRU]"));
    QVERIFY(ini.contains("[Adding]"));
    QVERIFY(brm::DeleteSetting(brm::kAppName, "MRU", "1"));
    QCOMPARE(brm::GetSetting(brm::kAppName, "MRU", "1", "x"), QStringLiteral("x"));
}

void tst_Settings::unwritableStoreFails()
{
    // A file where the store's folder should be: the folder cannot be made.
    QFile blocker(m_home.path() + "/Brumo");
    QDir(m_home.path() + "/Brumo").removeRecursively();
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!brm::SaveSetting(brm::kAppName, "MRU", "1", "x"));
    QFile::remove(blocker.fileName());
}

QTEST_APPLESS_MAIN(tst_Settings)
#include "tst_settings.moc"
