/*
 * Checks the command that asks for confirmation and then makes the program the handler of ksv
 * files, through a desktop entry and the user's mimeapps.list. Each row gives the answer to the
 * message and the list as it stood before, and the test then compares the return value, the
 * message and the files left behind. The XDG folders all point into a temporary tree, so the real
 * desktop settings are neither read nor changed.
 */
#include "association.h"
#include "associationcommand.h"
#include "modalanswers.h"

#include "temptree.h"

#include <QFile>
#include <QtTest>

class tst_Association : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void command_data();
    void command();

private:
    std::unique_ptr<brmtest::TempTree> m_tree;
};

void tst_Association::init()
{
    m_tree = std::make_unique<brmtest::TempTree>();
    QVERIFY(m_tree->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_tree->path("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_tree->path("config")));
    // The system folders are redirected as well, so an association installed on the machine cannot
    // be found.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_tree->path("system")));
}

void tst_Association::command_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("mimeapps"); // before the command; empty: no file
    QTest::addColumn<bool>("written");
    // Another program owns the type here. The text/html line is foreign to the command and has to
    // survive it.
    const QByteArray other("[Default Applications]\napplication/x-korvane-set=autre.desktop;\n"
                           "text/html=navigateur.desktop;\n");
    QTest::newRow("Cancel writes nothing") << int(QMessageBox::Cancel) << QByteArray() << false;
    QTest::newRow("Cancel keeps another owner") << int(QMessageBox::Cancel) << other << false;
    QTest::newRow("OK writes") << int(QMessageBox::Ok) << QByteArray() << true;
    QTest::newRow("OK takes the type back") << int(QMessageBox::Ok) << other << true;
}

void tst_Association::command()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, mimeapps);
    QFETCH(bool, written);
    if (!mimeapps.isEmpty())
        QVERIFY(m_tree->file("config/mimeapps.list", mimeapps));

    QWidget owner;
    owner.show();
    ModalAnswers answers;
    // The message blocks the command until it is answered, so the answer is queued first.
    answers.box(QMessageBox::StandardButton(answer));
    QCOMPARE(AssociationCommand(&owner), written);
    QVERIFY(!answers.timedOut);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].caption, QStringLiteral("Korvane"));
    QCOMPARE(answers.seen[0].text,
             QStringLiteral("Korvane va actualiser ou recréer son association avec les fichiers ksv."));
    QCOMPARE(answers.seen[0].icon, QMessageBox::Information);
    QCOMPARE(answers.seen[0].buttons.size(), 2);
    QVERIFY(answers.seen[0].buttons.contains("OK"));
    QVERIFY(answers.seen[0].buttons.contains("Annuler"));

    // After Cancel with another owner in the list this is false: an association with another
    // program does not count.
    QCOMPARE(AssociationExists(), written);
    QCOMPARE(m_tree->exists("data/applications/org.brumo.Korvane.desktop"), written);
    // A missing list reads as empty, which is also how a row says that there was none.
    const QByteArray list = m_tree->exists("config/mimeapps.list")
                                ? m_tree->read("config/mimeapps.list") : QByteArray();
    if (!written) {
        // Cancel must not even create the data folder.
        QVERIFY(!m_tree->exists("data"));
        QCOMPARE(list, mimeapps);
        return;
    }
    QVERIFY(list.contains("application/x-korvane-set=org.brumo.Korvane.desktop;"));
    // The former owner is replaced, not kept behind the new one.
    QVERIFY(!list.contains("autre.desktop"));
    if (!mimeapps.isEmpty())
        QVERIFY(list.contains("text/html=navigateur.desktop;"));
}

KORVANE_FRENCH_GUI_TEST_MAIN(tst_Association)
#include "tst_association.moc"
