#include "modalanswers.h"
#include "mshellexecute.h"

#include "temptree.h"
#include "unprivileged.h"

#include <QDesktopServices>
#include <QFile>
#include <QtTest>

using namespace mShellExecute;

// QDesktopServices calls the handler by name through the meta-object, so open() has to remain a
// public slot taking a single QUrl and the class has to keep Q_OBJECT.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival and compared as a whole list, so a URL opened twice is noticed as
    // well as a missing one.
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

class tst_ShellOpen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void messages_data();
    void messages();
    void failures_data();
    void failures();
    void opens_data();
    void opens();
    void openerFailureShown_data();
    void openerFailureShown();
    void unreadableFile();

private:
    /// Puts in PATH (alone) a folder holding only an opener named program
    /// ("xdg-open" or "gio"; none when empty) that writes what it was asked
    /// to open to m_opened, then ends with status (or kills itself when
    /// status is -1).
    void useOpener(brmtest::TempTree& tree, const QString& program, int status);
    /// What the opener was asked to open, once it has run (empty after 5 s).
    QString opened() const;

    UrlCatcher m_catcher;
    // The PATH to put back. Null means that useOpener() has not run in this test, and cleanup()
    // then leaves the environment alone.
    QByteArray m_path;
    QString m_opened;
};

void tst_ShellOpen::init()
{
    m_catcher.urls.clear();
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(scheme, &m_catcher, "open");
}

void tst_ShellOpen::cleanup()
{
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
    if (!m_path.isNull())
        qputenv("PATH", m_path);
    m_path.clear();
}

void tst_ShellOpen::useOpener(brmtest::TempTree& tree, const QString& program, int status)
{
    // Read before PATH is replaced below. Call this helper once per test at most: a second call
    // would save the bin folder as the PATH to restore.
    m_path = qgetenv("PATH");
    QVERIFY(tree.folder("bin"));
    m_opened = tree.path("opened.txt");
    if (!program.isEmpty()) {
        // The loop keeps the last argument, so a subcommand before the target does not matter. The
        // text goes to a ".part" file that is then renamed, so opened() cannot read half of it. mv
        // needs its full path because PATH holds only the bin folder by then. Status 3 ends the
        // script with "exit 3", and -1 with "kill -9 $$".
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "for a in \"$@\"; do last=$a; done\n"
                                              "printf '%s' \"$last\" > '%1.part' && /bin/mv '%1.part' '%1'\n"
                                              "%2\n")
                                   .arg(m_opened, status < 0 ? QStringLiteral("kill -9 $$")
                                                             : QStringLiteral("exit %1").arg(status));
        QVERIFY(tree.file("bin/" + program, script.toUtf8()));
        QVERIFY(QFile::setPermissions(tree.path("bin/" + program), QFile::ReadOwner | QFile::ExeOwner));
    }
    qputenv("PATH", QFile::encodeName(tree.path("bin")));
}

QString tst_ShellOpen::opened() const
{
    QFile f(m_opened);
    // qWaitFor() runs the event loop meanwhile, so the program under watch can be dealt with. The
    // file appears by a rename, so it is complete as soon as it exists.
    if (!QTest::qWaitFor([&] { return f.exists(); }, 5000) || !f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Codes 0 and 8 share one text, and codes without a text of their own (12, 1, -1) get the generic
// one. From 32 on the text is empty, which matches the "result >= 32" that opens() takes for
// success.
void tst_ShellOpen::messages_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QString generic = QStringLiteral("Une erreur est survenue pendant l'ouverture du fichier.");
    QTest::newRow("0") << 0 << "Mémoire insuffisante.";
    QTest::newRow("8") << 8 << "Mémoire insuffisante.";
    QTest::newRow("2") << 2 << "Fichier non trouvé.";
    QTest::newRow("3") << 3 << "Erreur dans le chemin.";
    QTest::newRow("5") << 5 << "Accès au fichier refusé.";
    QTest::newRow("11") << 11 << "Erreur lors de l'ouverture du fichier.";
    QTest::newRow("26") << 26 << "Violation de partage.";
    QTest::newRow("27") << 27 << "Ce type de fichier n'a pas d'association valide.";
    QTest::newRow("28") << 28 << "Délai d'attente dépassé.";
    QTest::newRow("29") << 29 << "Erreur dans la transaction DDE.";
    QTest::newRow("30") << 30 << "L'application demandée est occupée.";
    QTest::newRow("31") << 31 << "Aucune application n'est associée à ce type de fichier.";
    QTest::newRow("12") << 12 << generic;
    QTest::newRow("1") << 1 << generic;
    QTest::newRow("-1") << -1 << generic;
    QTest::newRow("32") << 32 << QString();
    QTest::newRow("33") << 33 << QString();
}

void tst_ShellOpen::messages()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QCOMPARE(ShellErrorMessage(code), message);
}

void tst_ShellOpen::failures_data()
{
    QTest::addColumn<QString>("file");      // relative to a temporary tree
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "absent.html" << "open" << int(ShellFileNotFound)
                                  << "Fichier non trouvé.";
    // Here the folders leading to the file are missing too, which gives another code than
    // "absent.html", whose folder exists.
    QTest::newRow("missing folder") << "nulle/part/aide.html" << "open" << int(ShellPathNotFound)
                                    << "Erreur dans le chemin.";
    QTest::newRow("missing file: URL") << "file:absent.html" << "open" << int(ShellFileNotFound)
                                       << "Fichier non trouvé.";
    QTest::newRow("verb without a handler") << "aide.html" << "print" << int(ShellNoAssoc)
                                            << "Aucune application n'est associée à ce type de fichier.";
    QTest::newRow("empty name") << "" << "open" << int(ShellFileNotFound) << "Fichier non trouvé.";
}

void tst_ShellOpen::failures()
{
    QFETCH(QString, file);
    QFETCH(QString, operation);
    QFETCH(int, code);
    QFETCH(QString, message);
    brmtest::TempTree tree;
    QVERIFY(tree.file("aide.html", "<html></html>"));
    QString target = file;
    // "file:absent.html" loses its first five characters and becomes the full file: URL of
    // absent.html in the tree. The empty name stays empty; joined to the tree it would name an
    // existing folder.
    if (file.startsWith("file:"))
        target = QUrl::fromLocalFile(tree.path(file.mid(5))).toString();
    else if (!file.isEmpty())
        target = tree.path(file);

    QWidget owner;
    owner.show();
    // The same code must come back with and without a report. In the silent pass no answer is
    // queued, so a box would land in answers.unexpected.
    for (bool report : {false, true}) {
        ModalAnswers answers;
        if (report)
            answers.box(QMessageBox::Ok);
        QCOMPARE(ShellOpen(target, operation, QString(), QString(), kShowNormal, &owner, report),
                 code);
        QVERIFY(m_catcher.urls.isEmpty());
        QVERIFY(answers.unexpected.isEmpty());
        if (!report)
            continue;
        QVERIFY(!answers.timedOut);
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].caption, QStringLiteral("Korvane"));
        QCOMPARE(answers.seen[0].text, message);
        QCOMPARE(answers.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(answers.seen[0].buttons, QStringList{QStringLiteral("OK")});
    }
}

void tst_ShellOpen::opens_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("directory"); // "tree": the temporary tree
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("url");       // "tree:" stands for the tree's file: URL
    QTest::newRow("absolute path") << "tree/aide.html" << "" << "open" << "tree:aide.html";
    QTest::newRow("relative in the folder") << "aide.html" << "tree" << "open" << "tree:aide.html";
    // This row has an empty verb and the next one "Open" with a capital; both must act like
    // "open". The ".." must be gone from the URL that arrives.
    QTest::newRow("unclean path") << "tree/sous/../aide.html" << "" << "" << "tree:aide.html";
    QTest::newRow("folder") << "tree/sous" << "" << "Open" << "tree:sous";
    QTest::newRow("name with blanks") << "tree/mon aide #1.html" << "" << "open"
                                      << "tree:mon aide #1.html";
    // Read as a URL, this name would have the scheme "notes". The file exists in the folder given,
    // so it must be opened as a file.
    QTest::newRow("colon in a file name") << "notes:2024.html" << "tree" << "open"
                                          << "tree:notes:2024.html";
    QTest::newRow("web") << "https://www.exemple.fr/a?b=c" << "" << "open"
                         << "https://www.exemple.fr/a?b=c";
    QTest::newRow("mail") << "mailto:moi@exemple.fr" << "" << "open" << "mailto:moi@exemple.fr";
}

void tst_ShellOpen::opens()
{
    QFETCH(QString, file);
    QFETCH(QString, directory);
    QFETCH(QString, operation);
    QFETCH(QString, url);
    brmtest::TempTree tree;
    QVERIFY(tree.file("aide.html", "<html></html>"));
    QVERIFY(tree.file("mon aide #1.html", "<html></html>"));
    QVERIFY(tree.file("notes:2024.html", "<html></html>"));
    QVERIFY(tree.folder("sous"));
    if (file.startsWith("tree/"))
        file = tree.path(file.mid(5));
    if (directory == "tree")
        directory = tree.root();
    const QUrl expected = url.startsWith("tree:") ? QUrl::fromLocalFile(tree.path(url.mid(5)))
                                                  : QUrl(url);
    // Without a report the desktop's own service opens it.
    int result = ShellOpen(file, operation, QString(), directory, kShowNormal, nullptr, false);
    QVERIFY(result >= 32);
    QCOMPARE(m_catcher.urls, QList<QUrl>{expected});

    // With one, the desktop's opener does, watched to its end.
    useOpener(tree, QStringLiteral("xdg-open"), 0);
    ModalAnswers answers;
    result = ShellOpen(file, operation, QString(), directory, kShowNormal, nullptr, true);
    QVERIFY(result >= 32);
    const QString target = opened();
    // The script may have received a plain path or a URL. A path such as "/tmp/x" is turned into a
    // file: URL first, so both forms compare equal.
    QCOMPARE(target.startsWith(u'/') ? QUrl::fromLocalFile(target) : QUrl(target), expected);
    QTest::qWait(200); // its end is the only thing left to come
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_ShellOpen::openerFailureShown_data()
{
    QTest::addColumn<QString>("opener"); // the program in PATH, none when empty
    QTest::addColumn<int>("status");     // how it ends (-1: killed)
    QTest::addColumn<QString>("message"); // empty: none
    const QString noApp = QStringLiteral("Aucune application n'est associée à ce type de fichier.");
    const QString generic = QStringLiteral("Une erreur est survenue pendant l'ouverture du fichier.");
    QTest::newRow("no opener installed") << "" << 0 << noApp;
    QTest::newRow("xdg-open finds no program") << "xdg-open" << 3 << noApp;
    QTest::newRow("the program xdg-open started failed") << "xdg-open" << 4 << noApp;
    QTest::newRow("xdg-open finds no file") << "xdg-open" << 2 << QStringLiteral("Fichier non trouvé.");
    QTest::newRow("xdg-open used wrongly") << "xdg-open" << 1 << generic;
    QTest::newRow("opener killed") << "xdg-open" << -1 << generic;
    // The same status reads differently by opener: 1 from xdg-open gives the generic text, 1 from
    // gio the text about a missing application.
    QTest::newRow("gio alone, failing") << "gio" << 1 << noApp;
    QTest::newRow("opened") << "xdg-open" << 0 << QString();
    QTest::newRow("opened by gio") << "gio" << 0 << QString();
}

// The help page opened for real by the desktop's opener: when it cannot be
// opened (no browser, no opener), the design's French message says so over
// the window, after the opener has ended.
void tst_ShellOpen::openerFailureShown()
{
    QFETCH(QString, opener);
    QFETCH(int, status);
    QFETCH(QString, message);
    brmtest::TempTree tree;
    QVERIFY(tree.file("Korvane.html", "<html></html>"));
    useOpener(tree, opener, status);
    QWidget owner;
    owner.show();
    ModalAnswers answers;
    if (!message.isEmpty())
        answers.box(QMessageBox::Ok);
    const int result = ShellOpen(tree.path("Korvane.html"), QStringLiteral("open"), QString(), QString(),
                                 kShowNormal, &owner, true);
    // A missing opener is known at once and returned. With an opener the call returns ShellOk even
    // when the script later ends with 3: the failure then shows only in the box.
    if (opener.isEmpty()) {
        QCOMPARE(result, int(ShellNoAssoc));
    } else {
        QCOMPARE(result, int(ShellOk));
        QCOMPARE(opened(), tree.path("Korvane.html"));
    }
    if (message.isEmpty()) {
        QTest::qWait(200); // its end is the only thing left to come
        QVERIFY(answers.unexpected.isEmpty());
        QVERIFY(answers.seen.isEmpty());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 5000);
    QVERIFY(!answers.timedOut);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].caption, QStringLiteral("Korvane"));
    QCOMPARE(answers.seen[0].text, message);
    QCOMPARE(answers.seen[0].icon, QMessageBox::Critical);
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_ShellOpen::unreadableFile()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("secret.html", "x"));
    // These bits leave the owner everything and let group and others list and enter the folder.
    // Only the file itself is then barred, so the result is a refused access and not a wrong path.
    QVERIFY(QFile::setPermissions(tree.root(), QFileDevice::Permissions(0x7755)));
    QVERIFY(QFile::setPermissions(tree.path("secret.html"), QFileDevice::Permissions()));
    ModalAnswers answers;
    answers.box(QMessageBox::Ok);
    int result = 0;
    {
        // Root can read a file that has no permission bits, so the call is made within the scope
        // of asUser. The result is declared outside the block to be compared after it.
        brmtest::Unprivileged asUser;
        result = ShellOpen(tree.path("secret.html"), "open", QString(), QString(), kShowNormal,
                           nullptr, true);
    }
    QCOMPARE(result, int(ShellAccessDenied));
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].text, QStringLiteral("Accès au fichier refusé."));
    QVERIFY(m_catcher.urls.isEmpty());
}

KORVANE_FRENCH_GUI_TEST_MAIN(tst_ShellOpen)
#include "tst_shellopen.moc"
