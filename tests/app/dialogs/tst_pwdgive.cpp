/*
 * Checks the dialog that has a new password typed twice. OK accepts it when both boxes agree, are
 * not empty, and hold a password that can be stored: characters of Windows-1252, no line break
 * once scrambled, and not too many bytes in UTF-8. Otherwise a message asks what to do: its OK
 * empties the boxes for another try, its Cancel closes the dialog without a result. Most tests
 * drive the dialog directly; the last ones go through AskPassword(), which runs it modally and
 * changes the caller's string only on success.
 */
#include "codepage.h"
#include "frmpwdgive.h"
#include "mcrypt.h"
#include "modalanswers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QFontDatabase>
#include <QToolTip>
#include <QtTest>

namespace {

// The messages are compared word for word, line breaks included. In each of them OK goes back to
// the dialog and Cancel gives up.
const QString kDiffer = QStringLiteral("Mot de passe et sa confirmation différents.\nRecommencer ?");
const QString kEmpty = QStringLiteral("Saisir un mot de passe.");
const QString kForeign =
    QStringLiteral("Le mot de passe contient un caractère qu'un set de sauvegarde ne peut pas"
                   " enregistrer.\nRecommencer ?");
const QString kLineBreak = QStringLiteral(
    "Ce mot de passe ne peut pas être enregistré dans le set de sauvegarde ; changer l'un de ses"
    " caractères.\nRecommencer ?");
const QString kTooLong = QStringLiteral(
    "Ce mot de passe est trop long pour l'archive ; choisir des caractères plus simples ou un mot de"
    " passe plus court.\nRecommencer ?");

/// A password of ten typeable characters whose scrambled form, with the keys
/// in use, holds a CR or an LF.
QString passwordScrambledToLineBreak()
{
    const QByteArray key = mCrypt::KeyB(); // ten characters: an even length
    for (int k = 0; k < 10; ++k) {
        for (int target : {13, 10}) {
            // Works the scrambling backwards, on the basis that byte k of the key is added to byte
            // k of the password, modulo 256. With a key byte of 65 and CR (13) as target, 13 - 65
            // = -52, which the mask turns into 204, the code of "Ì". confirm() checks the outcome
            // with the real function.
            const int code = (target - key.at(k)) & 0xFF;
            const QChar c = brm::Windows1252Char(code);
            // Only what a keyboard gives: no control codes, none of the five
            // codes that Windows-1252 leaves undefined.
            if (code < 0x20 || code == 0x7F || !c.isPrint() || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
                continue;
            // One fitting position is enough; the other nine characters are plain filler.
            QString pwd(10, u'a');
            pwd[k] = c;
            return pwd;
        }
    }
    // Nothing typeable fits these keys. confirm() takes the empty string as a failure of the row,
    // not as a password.
    return QString();
}

/// Types text as a keyboard would, characters outside Latin-1 included.
void typeText(QWidget* w, const QString& text)
{
    // A line edit inserts the text carried by the event, so the key code can stay unknown.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

class tst_PwdGive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layout();
    void nothingClipped();
    void confirm_data();
    void confirm();
    void keyboard_data();
    void keyboard();
    void limitShown();
    void askPasswordProtocol();
    void askPasswordCancelled_data();
    void askPasswordCancelled();

private:
    // Searches by object name and gives null when there is no such box. It takes any widget,
    // because the modal tests receive the dialog as a plain QWidget.
    static QLineEdit* box(QWidget* d, const char* name)
    {
        return d->findChild<QLineEdit*>(QLatin1String(name));
    }
};

void tst_PwdGive::layout()
{
    frmPwdGive dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Mot de passe"));
    QVERIFY(dlg.windowFlags() & Qt::Tool);
    // The window asks for no close, minimise or maximise button and no system menu, which leaves
    // its own buttons and the keyboard as the ways out.
    QVERIFY(!(dlg.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(dlg.windowFlags() & Qt::WindowMinMaxButtonsHint));
    QVERIFY(!(dlg.windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    QVERIFY(dlg.width() >= 230 && dlg.height() >= 163);
    // The caption shows whole in the desktop's bold title font, beside the
    // icon and buttons some window managers draw whatever a window asks.
    QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    title.setBold(true);
    const QFontMetrics tm(title);
    // Four times the title's height is set aside for the icon and the buttons. With a title 20
    // pixels high that is 80, which leaves 150 of the smallest width, 230, for the caption.
    QVERIFY(tm.horizontalAdvance(dlg.windowTitle()) + 4 * tm.height() <= dlg.width());

    struct Place { const char* name; QPoint at; };
    for (const Place& p : {Place{"txtPwd", {64, 24}}, Place{"Image1", {8, 48}},
                           Place{"txtConfirm", {64, 88}}, Place{"cmdOK", {40, 128}},
                           Place{"cmdCancel", {120, 128}}}) {
        auto* w = dlg.findChild<QWidget*>(QLatin1String(p.name));
        QVERIFY2(w, p.name);
        QCOMPARE(w->pos(), p.at);
    }
    auto* eti0 = dlg.findChild<QLabel*>("lblEti0");
    auto* eti1 = dlg.findChild<QLabel*>("lblEti1");
    QVERIFY(eti0 && eti1);
    QCOMPARE(eti0->text(), QStringLiteral("Saisir un mot de passe..."));
    QCOMPARE(eti1->text(), QStringLiteral("...et sa confirmation"));
    // The label was designed from x 40 with a width of 153. Its centre is 40 + 76 = 116 in whole
    // pixels, and widening must go equally to both sides to keep it there.
    QVERIFY(eti0->alignment() & Qt::AlignHCenter);
    // Centred labels stay centred on the design's centre even when widened.
    QCOMPARE(eti0->geometry().center().x(), 40 + 153 / 2);
    QCOMPARE(eti0->y(), 8);
    QCOMPARE(eti1->y(), 72);

    auto* ok = dlg.findChild<QPushButton*>("cmdOK");
    auto* cancel = dlg.findChild<QPushButton*>("cmdCancel");
    // The "&" gives the buttons Alt+O and Alt+A as shortcuts.
    QCOMPARE(ok->text(), QStringLiteral("&OK"));
    QCOMPARE(cancel->text(), QStringLiteral("&Annuler"));
    QVERIFY(ok->isDefault());

    for (const char* name : {"txtPwd", "txtConfirm"}) {
        QLineEdit* t = box(&dlg, name);
        QVERIFY(t);
        QVERIFY(t->text().isEmpty());
        QCOMPARE(t->echoMode(), QLineEdit::Password);
        QCOMPARE(t->maxLength(), 128);
        QVERIFY(t->alignment() & Qt::AlignHCenter);
        QVERIFY(t->font().bold());
        QVERIFY(t->font().pointSizeF() > dlg.font().pointSizeF());
        // The masking character is the style's choice, so it is asked of the box's own style, with
        // the box passed in; the hint gives it as a character code.
        QCOMPARE(t->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, t),
                 int(u'*'));
    }
    auto* image = dlg.findChild<QLabel*>("Image1");
    QVERIFY(!image->pixmap().isNull());
    // The size is taken in device-independent pixels, so a pixmap of 64 by 64 on a screen with a
    // scale of 2 still counts as 32 by 32.
    QCOMPARE(image->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));
    // Not blank: the bundled picture was found and drawn.
    const QImage pic = image->pixmap().toImage();
    // Counts the pixels that are not wholly transparent. At 32 by 32 there are 1024, and more than
    // 256 must show something.
    int opaque = 0;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            opaque += qAlpha(pic.pixel(x, y)) > 0;
    QVERIFY(opaque > pic.width() * pic.height() / 4);
    // Before any button is pressed there is no result.
    QVERIFY(dlg.Result().isEmpty());
}

void tst_PwdGive::nothingClipped()
{
    frmPwdGive dlg;
    for (QLabel* l : dlg.findChildren<QLabel*>()) {
        // The picture is a label too, but has no text to measure.
        if (l->text().isEmpty())
            continue;
        QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()), qPrintable(l->text()));
        QVERIFY2(l->height() >= l->fontMetrics().height(), qPrintable(l->text()));
    }
    for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
        // Measured with the mnemonic flag, so that the "&" is not counted as a character that
        // takes up room.
        const QSize text = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
        // Strictly larger, since the button's frame needs room around the text.
        QVERIFY(b->width() > text.width() && b->height() > text.height());
    }
    for (QLineEdit* t : dlg.findChildren<QLineEdit*>())
        QVERIFY(t->height() >= t->sizeHint().height());
    // A widget's geometry is relative to its parent, so only direct children can be compared with
    // the dialog's own rectangle.
    for (QWidget* w : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY(dlg.rect().contains(w->geometry()));
}

void tst_PwdGive::confirm_data()
{
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<int>("answer"); // button pressed in the message box
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("result");

    // No button means that no message may appear at all.
    const int none = QMessageBox::NoButton;
    const int ok = QMessageBox::Ok;
    const int cancel = QMessageBox::Cancel;
    QTest::newRow("same") << "secret" << "secret" << none << QString() << true << "OK";
    // With the built-in keys no code of this one scrambles to CR or LF.
    QTest::newRow("same, accented, ten") << QStringLiteral("ŒÉté-àçü€ÿ")
                                        << QStringLiteral("ŒÉté-àçü€ÿ") << none << QString() << true << "OK";
    QTest::newRow("different then OK") << "secret" << "secrets" << ok << kDiffer << false << "";
    QTest::newRow("different then Cancel") << "secret" << "autre" << cancel << kDiffer << true << "";
    QTest::newRow("case differs") << "Secret" << "secret" << ok << kDiffer << false << "";
    // The two boxes are compared before they are checked for being empty: this row gets the
    // message about a difference, not the one asking for a password.
    QTest::newRow("confirmation only") << "" << "secret" << ok << kDiffer << false << "";
    // Two empty boxes agree, so this case gets past the comparison and is refused for being empty.
    QTest::newRow("empty then OK") << "" << "" << ok << kEmpty << false << "";
    QTest::newRow("empty then Cancel") << "" << "" << cancel << kEmpty << true << "";
    // "ł" has no code in Windows-1252, though the box itself takes it.
    QTest::newRow("outside Windows-1252 then OK") << "pałac" << "pałac" << ok << kForeign
                                                  << false << "";
    QTest::newRow("outside Windows-1252 then Cancel") << "ł" << "ł" << cancel << kForeign << true
                                                      << "";
    // Worked out from the keys in use, so the rows stay valid if the keys change.
    const QString lineBreak = passwordScrambledToLineBreak();
    QTest::newRow("scrambled line break then OK") << lineBreak << lineBreak << ok << kLineBreak
                                                  << false << "";
    QTest::newRow("scrambled line break then Cancel") << lineBreak << lineBreak << cancel
                                                      << kLineBreak << true << "";
    // A passphrase as long as the boxes take; one of as many characters that
    // the archive could not carry whole (each "€" is three bytes in UTF-8).
    const QString passphrase = QString(64, u'a') + QString(64, u'Z');
    QTest::newRow("128 characters") << passphrase << passphrase << none << QString() << true << "OK";
    // 86 characters fit in a box that takes 128, and "€" exists in Windows-1252. What stands in
    // the way is the size in UTF-8: 86 x 3 = 258 bytes.
    const QString heavy(86, QChar(0x20AC));
    QTest::newRow("258 bytes then OK") << heavy << heavy << ok << kTooLong << false << "";
}

void tst_PwdGive::confirm()
{
    QFETCH(QString, pwd);
    QFETCH(QString, confirm);
    QFETCH(int, answer);
    QFETCH(QString, message);
    QFETCH(bool, closed);
    QFETCH(QString, result);
    // Stops the row when no password with a scrambled line break could be built; the test would
    // otherwise run on empty boxes.
    QVERIFY(!pwd.isEmpty() || message != kLineBreak);
    if (message == kLineBreak) {
        // Makes sure that the built password really scrambles to a line break before the dialog is
        // judged on it. The conversion has a value here because the password was made of
        // Windows-1252 characters.
        const QByteArray scrambled = mCrypt::ScramblePassword(*brm::ToWindows1252(pwd));
        QVERIFY(scrambled.contains('\r') || scrambled.contains('\n'));
    }

    QWidget owner;
    owner.show();
    frmPwdGive dlg(&owner);
    dlg.show();
    // Focus is checked further down, and that needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    typeText(box(&dlg, "txtPwd"), pwd);
    typeText(box(&dlg, "txtConfirm"), confirm);
    // Confirms that every typed character arrived, so a later failure is not due to the typing.
    QCOMPARE(box(&dlg, "txtPwd")->text(), pwd);

    ModalAnswers answers;
    // The message box holds up the click on OK until it is answered, so its answer is queued
    // before that click.
    if (answer != QMessageBox::NoButton)
        answers.box(QMessageBox::StandardButton(answer));
    QTest::mouseClick(dlg.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);

    QVERIFY(!answers.timedOut);
    QVERIFY(answers.done());
    // Comparing the text instead of a count makes a failure print the message that came unasked.
    QCOMPARE(answers.unexpected.size() ? answers.unexpected.first().text : QString(), QString());
    if (message.isEmpty()) {
        QVERIFY(answers.seen.isEmpty());
    } else {
        QCOMPARE(answers.seen.size(), 1);
        const SeenBox& b = answers.seen.first();
        QCOMPARE(b.caption, QStringLiteral("Korvane"));
        QCOMPARE(b.text, message);
        QCOMPARE(b.icon, QMessageBox::Critical);
        QCOMPARE(b.buttons.size(), 2);
        QVERIFY(b.buttons.contains(QStringLiteral("OK")));
        QVERIFY(b.buttons.contains(QStringLiteral("Annuler")));
    }
    QCOMPARE(dlg.isVisible(), !closed);
    QCOMPARE(dlg.Result(), result);
    if (closed) {
        // Result() is the dialog's own string and result() the code kept by QDialog; the two must
        // tell the same story.
        QCOMPARE(dlg.result(), result == "OK" ? int(QDialog::Accepted) : int(QDialog::Rejected));
        if (result == "OK")
            QCOMPARE(dlg.Password(), pwd);
    } else {
        // Typing again starts from empty boxes, in the first one.
        QVERIFY(box(&dlg, "txtPwd")->text().isEmpty());
        QVERIFY(box(&dlg, "txtConfirm")->text().isEmpty());
        // The button clicked took the focus; it is given back to the first box.
        QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(box(&dlg, "txtPwd")));
        // A second try in the same dialog shows that a refusal leaves it fully usable.
        typeText(box(&dlg, "txtPwd"), "neuf");
        typeText(box(&dlg, "txtConfirm"), "neuf");
        QTest::mouseClick(dlg.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        QCOMPARE(dlg.Result(), QStringLiteral("OK"));
        QCOMPARE(dlg.Password(), QStringLiteral("neuf"));
        QVERIFY(!dlg.isVisible());
    }
}

void tst_PwdGive::keyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("result");
    QTest::newRow("Enter is OK") << int(Qt::Key_Return) << "OK";
    QTest::newRow("keypad Enter is OK") << int(Qt::Key_Enter) << "OK";
    // The boxes agree in this row too, so the empty result comes from the key alone.
    QTest::newRow("Escape is Annuler") << int(Qt::Key_Escape) << "";
}

void tst_PwdGive::keyboard()
{
    QFETCH(int, key);
    QFETCH(QString, result);
    frmPwdGive dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Focus may arrive a little after the window becomes active, hence the retry.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box(&dlg, "txtPwd")));
    typeText(box(&dlg, "txtPwd"), "abc");
    // Tab must lead straight from the first box to the second.
    QTest::keyClick(box(&dlg, "txtPwd"), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box(&dlg, "txtConfirm")));
    typeText(box(&dlg, "txtConfirm"), "abc");
    // The key goes to the line edit, not to a button, so this also covers the way it passes up to
    // the dialog.
    QTest::keyClick(box(&dlg, "txtConfirm"), Qt::Key(key));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.Result(), result);
}

void tst_PwdGive::limitShown()
{
    frmPwdGive dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // 100 + 28 = 128 characters, exactly the limit. The last one differs from the first, so a text
    // cut at the wrong end would show.
    const QString full = QString(100, u'a') + QString(28, u'b');
    for (const char* name : {"txtPwd", "txtConfirm"}) {
        QLineEdit* t = box(&dlg, name);
        // The application has a single tool tip, which may still be up from the previous box.
        // Hiding it need not take effect at once, hence the wait.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        // 127 characters leave room for one more, so nothing is said yet.
        QTest::keyClicks(t, QString(full).chopped(1));
        QVERIFY(!QToolTip::isVisible());
        // The 128th character fills the box, which says so.
        QTest::keyClicks(t, full.right(1));
        QCOMPARE(t->text(), full);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), frmPwdGive::LimitText());
        QCOMPARE(QToolTip::text(), QStringLiteral("Le mot de passe compte au plus 128 caractères."));
        // A key refused says it again; the text stays whole.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        QTest::keyClicks(t, "K");
        QCOMPARE(t->text(), full);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), frmPwdGive::LimitText());
        // Pasting is held to the same limit.
        t->clear();
        // insert() stands in for pasting: of the 131 characters, the last three are cut off.
        t->insert(full + QStringLiteral("xyz"));
        QCOMPARE(t->text(), full);
    }
}

void tst_PwdGive::askPasswordProtocol()
{
    QWidget owner;
    // A set place and size give the dialog a known centre to be compared with.
    owner.setGeometry(60, 50, 463, 419);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    ModalAnswers answers;
    QPointer<QWidget> shown;
    answers.dialog([&](QWidget* w) {
        shown = w;
        QVERIFY(qobject_cast<frmPwdGive*>(w));
        QCOMPARE(w->parentWidget(), &owner);
        // Centred on its owner.
        QVERIFY(qAbs(w->geometry().center().x() - owner.geometry().center().x()) <= 2);
        // The vertical tolerance is wider because geometry() leaves out the title bar. If the
        // window is centred with a bar of 24 pixels, its inside sits 12 pixels lower.
        QVERIFY(qAbs(w->geometry().center().y() - owner.geometry().center().y()) <= 12);
        // A fresh dialog every time: empty boxes.
        QVERIFY(box(w, "txtPwd")->text().isEmpty());
        typeText(box(w, "txtPwd"), "pâques");
        typeText(box(w, "txtConfirm"), "pâques");
        QTest::mouseClick(w->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    // An old value in the string shows whether the call replaces it.
    QString pwd = QStringLiteral("ancien");
    QVERIFY(frmPwdGive::AskPassword(&owner, &pwd));
    QVERIFY(!answers.timedOut);
    QCOMPARE(pwd, QStringLiteral("pâques"));
    QVERIFY(shown.isNull()); // destroyed after use
}

void tst_PwdGive::askPasswordCancelled_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Annuler") << "cancel";
    QTest::newRow("Escape") << "escape";
    // The click on OK opens the message about the difference, and Cancel there must end the dialog
    // as well.
    QTest::newRow("mismatch, then Annuler in the message") << "mismatch";
}

void tst_PwdGive::askPasswordCancelled()
{
    QFETCH(QString, how);
    QWidget owner;
    owner.show();
    ModalAnswers answers;
    answers.dialog([&](QWidget* w) {
        typeText(box(w, "txtPwd"), "un");
        typeText(box(w, "txtConfirm"), how == "mismatch" ? "deux" : "un");
        if (how == "cancel")
            QTest::mouseClick(w->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(box(w, "txtConfirm"), Qt::Key_Escape);
        else
            QTest::mouseClick(w->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    // The message opens during the dialog's callback, so its answer has to be in the queue before
    // AskPassword() starts.
    if (how == "mismatch")
        answers.box(QMessageBox::Cancel);
    QString pwd = QStringLiteral("ancien");
    QVERIFY(!frmPwdGive::AskPassword(&owner, &pwd));
    QVERIFY(!answers.timedOut);
    QVERIFY(answers.done());
    // After a cancel the caller still has the old password, though two matching ones had been
    // typed in two of the rows.
    QCOMPARE(pwd, QStringLiteral("ancien"));
}

KORVANE_FRENCH_GUI_TEST_MAIN(tst_PwdGive)
#include "tst_pwdgive.moc"
