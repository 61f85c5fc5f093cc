/*
 * Checks the About box: its texts, its fixed layout, its two links, the ways to close it and the
 * line naming the user. Before each test or data row the desktop's URL handlers are pointed at a
 * catcher object, so a clicked link is recorded instead of opening a browser or a mail program.
 * The closing test runs the box modally, with its input queued beforehand. The functions that make
 * up the user's name are also tested directly, on fixed account data.
 */
#include "frmabout.h"
#include "modalanswers.h"
#include "registereduser.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

/// Receives what the About box asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // One catcher serves all the tests, so init() empties this list each time.
    QList<QUrl> urls;
public Q_SLOTS:
    // setUrlHandler() finds this slot by the string "open", so its name, its slot declaration and
    // its QUrl parameter must stay as they are.
    void open(const QUrl& url) { urls << url; }
};

class tst_About : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void texts();
    void layout();
    void links_data();
    void links();
    void closes_data();
    void closes();
    void fullName_data();
    void fullName();
    void userLine();

private:
    // Searches by object name, not by the text shown; gives null when no label has that name.
    static QLabel* label(QWidget* w, const char* name) { return w->findChild<QLabel*>(name); }
    UrlCatcher m_catcher;
};

void tst_About::init()
{
    m_catcher.urls.clear();
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(scheme, &m_catcher, "open");
}

void tst_About::cleanup()
{
    // The handlers hold for the whole process, so they are taken down after each test, while
    // m_catcher still exists.
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
}

void tst_About::texts()
{
    frmAbout box;
    QCOMPARE(box.windowTitle(), QStringLiteral("A propos de"));
    QCOMPARE(label(&box, "lblTitle")->text(), QStringLiteral("Brumo Korvane"));
    QCOMPARE(label(&box, "lblVersion")->text(), QStringLiteral("Version 2.0.0"));
    QCOMPARE(label(&box, "lblDescription")->text(),
             QStringLiteral("Programme de sauvegarde de données"));
    for (const char* bold : {"lblTitle", "lblVersion", "lblDescription"})
        QVERIFY2(label(&box, bold)->font().bold(), bold);
    QVERIFY(!label(&box, "lblUser")->font().bold());

    // The account running the test, read here straight from the system.
    const passwd* pw = getpwuid(getuid());
    // getpwuid() gives null when the user id has no account entry.
    QVERIFY(pw);
    // The full name is the first comma-separated field. An empty one, or one with "&", needs the
    // login name too; the expected text then comes from FullNameFromGecos(), which fullName()
    // checks on its own.
    QString name = QString::fromLocal8Bit(pw->pw_gecos).section(',', 0, 0).trimmed();
    if (name.isEmpty() || name.contains('&'))
        name = mRegisteredUser::FullNameFromGecos(pw->pw_gecos, pw->pw_name);
    QCOMPARE(label(&box, "lblUser")->text(), QStringLiteral("License accordée à ") + name);

    QCOMPARE(label(&box, "lblDisclaimer")->text(), QString::fromUtf8(kLegalNotice));
    // The comparison above would also hold if both texts were empty.
    QVERIFY(!label(&box, "lblDisclaimer")->text().isEmpty());
    QCOMPARE(label(&box, "lblWeb0")->text(), QStringLiteral("Web:"));
    QCOMPARE(label(&box, "lblMail0")->text(), QStringLiteral("Mail:"));
    QCOMPARE(label(&box, "lblWeb1")->text(), QString::fromLatin1(kMakerWeb));
    QCOMPARE(label(&box, "lblMail1")->text(), QString::fromLatin1(kMakerMail));
    QCOMPARE(box.findChild<QPushButton*>("cmdOK")->text(), QStringLiteral("OK"));
}

void tst_About::layout()
{
    frmAbout box;
    QVERIFY(!(box.windowFlags() & Qt::WindowMinMaxButtonsHint));
    // Equal minimum and maximum sizes mean that the user cannot resize the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QVERIFY(box.width() >= 382 && box.height() >= 255);

    struct Place { const char* name; QPoint at; };
    for (const Place& p : {Place{"lblTitle", {46, 16}}, Place{"lblVersion", {46, 52}},
                           Place{"lblDescription", {46, 75}}, Place{"lblUser", {8, 136}},
                           Place{"lblDisclaimer", {16, 184}}, Place{"lblWeb0", {16, 208}},
                           Place{"lblWeb1", {56, 208}}, Place{"lblMail0", {16, 232}},
                           Place{"lblMail1", {56, 232}}, Place{"cmdOK", {280, 208}},
                           Place{"Line1_0", {0, 176}}, Place{"Line1_1", {0, 177}}}) {
        // A missing widget is reported by name here, before its position is read.
        auto* w = box.findChild<QWidget*>(QLatin1String(p.name));
        QVERIFY2(w, p.name);
        QCOMPARE(w->pos(), p.at);
    }
    // No text clipped, and nothing outside the box.
    for (QLabel* l : box.findChildren<QLabel*>()) {
        // A wrapped label is judged by the height its text needs at the present width, a
        // single-line one by the width of its text.
        if (l->wordWrap())
            QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(l->text()));
        else
            QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()),
                     qPrintable(l->text()));
        QVERIFY2(box.rect().contains(l->geometry()), qPrintable(l->text()));
        QVERIFY(!l->autoFillBackground()); // transparent over the picture
    }
    // The two links look like links.
    for (const char* name : {"lblWeb1", "lblMail1"}) {
        QLabel* l = label(&box, name);
        QVERIFY(l->font().underline());
        QCOMPARE(l->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QCOMPARE(l->cursor().shape(), Qt::PointingHandCursor);
    }
    QVERIFY(box.findChild<QPushButton*>("cmdOK")->isDefault());

    // Centred on the screen, and not a blank background.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QRect screen = box.screen()->availableGeometry();
    // The window manager may still move the window after it is exposed, hence the retry. One pixel
    // is allowed for the rounding of odd and even sizes.
    QTRY_VERIFY(qAbs(box.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(box.frameGeometry().center().y() - screen.center().y()) <= 1);
    const QImage shot = box.grab().toImage();
    // Two points in the same column, near the top and 30 pixels above the bottom edge, would have
    // the same colour on a plain background.
    QVERIFY(shot.pixelColor(5, 5) != shot.pixelColor(5, shot.height() - 30));
}

void tst_About::links_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("url");
    QTest::newRow("web") << "lblWeb1" << QString::fromLatin1(kMakerWeb);
    QTest::newRow("mail") << "lblMail1" << "mailto:" + QString::fromLatin1(kMakerMail);
    // An empty url means that the click must open nothing: the captions before the links are plain
    // text.
    QTest::newRow("Web: caption") << "lblWeb0" << QString();
    QTest::newRow("Mail: caption") << "lblMail0" << QString();
}

void tst_About::links()
{
    QFETCH(QString, label);
    QFETCH(QString, url);
    frmAbout box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    ModalAnswers answers; // catches a failure report, which must not come
    // The fetched label hides the helper of the same name, so the widget is looked up directly.
    QTest::mouseClick(box.findChild<QLabel*>(label), Qt::LeftButton);
    if (url.isEmpty())
        QVERIFY(m_catcher.urls.isEmpty());
    else
        QCOMPARE(m_catcher.urls, QList<QUrl>{QUrl(url)});
    QVERIFY(answers.unexpected.isEmpty());
    // Following a link leaves the box open.
    QVERIFY(box.isVisible());
}

void tst_About::closes_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("OK") << "click";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Escape") << "escape";
}

void tst_About::closes()
{
    QFETCH(QString, how);
    QWidget owner;
    owner.show();
    ModalAnswers answers;
    // Turns null by itself when the box is destroyed. It would also be null had the callback never
    // run, so the state of answers is checked before it.
    QPointer<QWidget> shown;
    // ShowAbout() comes back after the box has closed, so what closes it must be queued before the
    // call.
    answers.dialog([&](QWidget* w) {
        shown = w;
        QCOMPARE(w->parentWidget(), &owner);
        QPushButton* ok = w->findChild<QPushButton*>("cmdOK");
        if (how == "click")
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            QTest::keyClick(w, how == "enter" ? Qt::Key_Return : Qt::Key_Escape);
    });
    frmAbout::ShowAbout(&owner);
    QVERIFY(!answers.timedOut);
    QVERIFY(answers.done());
    QVERIFY(shown.isNull());
}

void tst_About::fullName_data()
{
    QTest::addColumn<QByteArray>("gecos");
    QTest::addColumn<QByteArray>("login");
    QTest::addColumn<QString>("name");
    // Everything after the first comma (office, telephone) is left out.
    QTest::newRow("name and office") << QByteArray("Jean Dupont,Bureau 3,0102,") << QByteArray("jd")
                                     << "Jean Dupont";
    QTest::newRow("accented") << QByteArray("Élodie Brûlé,,,") << QByteArray("eb")
                              << QStringLiteral("Élodie Brûlé");
    QTest::newRow("no full name") << QByteArray("") << QByteArray("jdupont") << "jdupont";
    // Two spaces trim down to nothing, which counts as no name: the login "x" is used.
    QTest::newRow("blank name field") << QByteArray("  ,Bureau") << QByteArray("x") << "x";
    // "&" stands for the login with a capital first letter: "paul" gives "Paul", hence "Paul
    // Martin".
    QTest::newRow("ampersand is the login") << QByteArray("& Martin") << QByteArray("paul")
                                            << "Paul Martin";
}

void tst_About::fullName()
{
    QFETCH(QByteArray, gecos);
    QFETCH(QByteArray, login);
    QFETCH(QString, name);
    QCOMPARE(mRegisteredUser::FullNameFromGecos(gecos, login), name);
}

void tst_About::userLine()
{
    // No value at all gives an empty line, whereas an empty name still gives the text before it.
    QCOMPARE(mRegisteredUser::RegisteredUserLine(std::nullopt), QString());
    QCOMPARE(mRegisteredUser::RegisteredUserLine(QString()), QStringLiteral("License accordée à "));
    QCOMPARE(mRegisteredUser::RegisteredUserLine(QStringLiteral("Jean Dupont")),
             QStringLiteral("License accordée à Jean Dupont"));
}

KORVANE_FRENCH_GUI_TEST_MAIN(tst_About)
#include "tst_about.moc"
