/*
 * Checks the folder chooser by clicking in its real window, opened either by frmBrowse::Choose or
 * through the FolderChooser that MakeBrowseChooser returns. A test first queues an action with
 * whenShown, then makes the call that opens the modal window. The action runs from a ModalAnswers
 * timer inside that window's event loop, so it has to be queued before the call. What the action
 * saw is compared once the call has returned. init gives each test a fresh folder tree and points
 * HOME at it.
 */
#include "browsechooser.h"
#include "brmrepertoire.h"
#include "frmbrowse.h"
#include "selectiontest.h"

#include <temptree.h>

#include <QPushButton>
#include <QTreeWidget>

class tst_frmBrowse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void okGivesTheFolderShown();
    void okGivesTheFolderNavigatedTo();
    void annulerAndTheCloseBoxGiveNothing_data();
    void annulerAndTheCloseBoxGiveNothing();
    void unopenableStartFallsBackToHome();
    void aDriveComesBackAsItsPath();
    void servesThePathEntryChooserInterface();

private:
    // Held by the class so that the folders outlive init and HOME stays valid while the test runs.
    std::unique_ptr<brmtest::TempTree> m_home;
};

namespace {

struct Shown
{
    QString title;
    QString path;
    bool stayedOpen = false;
};

// Looks at the chooser once it is up, then acts on it.
std::shared_ptr<Shown> whenShown(ModalAnswers& answers, std::function<void(frmBrowse*)> act)
{
    // Shared by the queued action and the test, so it lives as long as either needs it;
    // aDriveComesBackAsItsPath drops its own copy at once.
    auto shown = std::make_shared<Shown>();
    answers.dialog([shown, act](QWidget* modal) {
        auto* chooser = qobject_cast<frmBrowse*>(modal);
        if (!chooser) {
            // Some other modal window is closed unread, so title and path stay empty and the tests
            // that compare them fail.
            modal->close();
            return;
        }
        shown->title = chooser->windowTitle();
        shown->path = chooser->brmRep()->Path();
        // Enter and Escape press neither button.
        QTest::keyClick(chooser->brmRep()->Nodes(), Qt::Key_Escape);
        QTest::keyClick(chooser->brmRep()->Nodes(), Qt::Key_Return);
        // Must be read before act, which closes the window.
        shown->stayedOpen = chooser->isVisible();
        act(chooser);
    });
    return shown;
}

} // namespace

void tst_frmBrowse::init()
{
    m_home = std::make_unique<brmtest::TempTree>();
    qputenv("HOME", m_home->root().toUtf8());
    QVERIFY(m_home->folder("Documents/Lettres"));
    QVERIFY(m_home->folder("Sauvegardes"));
}

void tst_frmBrowse::okGivesTheFolderShown()
{
    ModalAnswers answers;
    auto shown = whenShown(answers, [](frmBrowse* c) { QTest::mouseClick(c->cmdCmd(0), Qt::LeftButton); });
    bool ok = false;
    // The start folder is asked for in lower case, while init made Documents/Lettres: the path
    // shown and the path returned must both carry the spelling on disk.
    const QString chosen = frmBrowse::Choose(nullptr, "Répertoire de destination",
                                             m_home->path("documents/lettres"), &ok);
    QCOMPARE(shown->title, QStringLiteral("Répertoire de destination"));
    QCOMPARE(shown->path, m_home->path("Documents/Lettres"));
    QVERIFY(shown->stayedOpen);
    QVERIFY(ok);
    QCOMPARE(chosen, m_home->path("Documents/Lettres"));
}

void tst_frmBrowse::okGivesTheFolderNavigatedTo()
{
    ModalAnswers answers;
    auto shown = whenShown(answers, [](frmBrowse* c) {
        QTreeWidget* tree = c->brmRep()->Nodes();
        QTreeWidgetItem* home = c->brmRep()->SelectedItem();
        for (int i = 0; i < home->childCount(); ++i) {
            if (home->child(i)->text(0) == "Sauvegardes") {
                // visualItemRect answers in viewport coordinates, so the click goes to the
                // viewport and not to the tree widget.
                const QRect r = tree->visualItemRect(home->child(i));
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
            }
        }
        QTest::mouseClick(c->cmdCmd(0), Qt::LeftButton);
    });
    // An empty caption makes the window show its default title, checked below.
    const QString chosen = frmBrowse::Choose(nullptr, QString(), m_home->root());
    QCOMPARE(shown->title, QStringLiteral("Choisir un répertoire"));
    QCOMPARE(chosen, m_home->path("Sauvegardes"));
}

void tst_frmBrowse::annulerAndTheCloseBoxGiveNothing_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Annuler") << false;
    QTest::newRow("close box") << true;
}

void tst_frmBrowse::annulerAndTheCloseBoxGiveNothing()
{
    QFETCH(bool, closeBox);
    QString cancelText;
    ModalAnswers answers;
    auto shown = whenShown(answers, [closeBox, &cancelText](frmBrowse* c) {
        cancelText = c->cmdCmd(1)->text();
        if (closeBox)
            c->close();
        else
            QTest::mouseClick(c->cmdCmd(1), Qt::LeftButton);
    });
    // Starts true, so that the check below proves Choose cleared it.
    bool ok = true;
    const QString chosen = frmBrowse::Choose(nullptr, "Choix", m_home->path("Sauvegardes"), &ok);
    QCOMPARE(shown->path, m_home->path("Sauvegardes"));
    QCOMPARE(cancelText, QStringLiteral("&Annuler"));
    QVERIFY(!ok);
    QVERIFY(chosen.isEmpty());
}

void tst_frmBrowse::unopenableStartFallsBackToHome()
{
    ModalAnswers answers;
    auto shown = whenShown(answers, [](frmBrowse* c) { QTest::mouseClick(c->cmdCmd(0), Qt::LeftButton); });
    // No such folder exists, so the chooser opens on HOME, which init set to the tree's root.
    const QString chosen = frmBrowse::Choose(nullptr, "Choix", m_home->path("gone/"));
    QCOMPARE(shown->path, m_home->root());
    QCOMPARE(chosen, m_home->root());
}

void tst_frmBrowse::aDriveComesBackAsItsPath()
{
    ModalAnswers answers;
    whenShown(answers, [](frmBrowse* c) { QTest::mouseClick(c->cmdCmd(0), Qt::LeftButton); });
    QCOMPARE(frmBrowse::Choose(nullptr, "Choix", "/"), QStringLiteral("/"));
}

void tst_frmBrowse::servesThePathEntryChooserInterface()
{
    std::unique_ptr<brm::FolderChooser> chooser = MakeBrowseChooser(nullptr);
    chooser->SetCaption("Destination");
    QVERIFY(!chooser->OpenAFolder(m_home->path("gone")));
    QVERIFY(chooser->OpenAFolder(m_home->path("Documents")));
    // Queued only now because Show is what opens the window, and the five seconds allowed start
    // when the action is queued.
    ModalAnswers answers;
    auto shown = whenShown(answers, [](frmBrowse* c) { QTest::mouseClick(c->cmdCmd(0), Qt::LeftButton); });
    chooser->Show();
    QCOMPARE(shown->title, QStringLiteral("Destination"));
    QCOMPARE(chooser->Result(), m_home->path("Documents"));
}

KORVANE_FRENCH_GUI_TEST_MAIN(tst_frmBrowse)
#include "tst_frmbrowse.moc"
