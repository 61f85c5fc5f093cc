#pragma once

// Answers the modal windows a test opens: message boxes by their standard
// buttons, other dialogs by a function, in the order they were announced.
// Nothing can hang a test: a modal window that comes when no answer is
// pending is recorded in `unexpected` and closed, and one not answered in
// time is closed with `timedOut` set. Windows the test shows modally itself
// and drives on its own are left alone once named with leave().

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <deque>
#include <functional>

struct SeenBox
{
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; ///< the buttons' texts, in the box's order
};

class ModalAnswers : public QObject
{
public:
    using Action = std::function<void(QWidget*)>;

    ModalAnswers() { QTimer::singleShot(5, this, [this] { poll(); }); }

    /// The next modal window is a message box: press button.
    void box(QMessageBox::StandardButton button)
    {
        m_steps.push_back({button, {}, 5000});
        arm();
    }
    /// The next modal window is something else: let action handle it. A
    /// window the action leaves open is closed (timedOut) after ms.
    void dialog(Action action, int ms = 5000)
    {
        m_steps.push_back({QMessageBox::NoButton, std::move(action), ms});
        arm();
    }
    /// A modal window of the test's own, which it drives itself: never
    /// answered, never closed.
    void leave(QWidget* window) { m_handled.append(window); }

    /// An action for dialog(): once the window's button named button is
    /// visible, hands the window to before, then clicks the button. It only
    /// watches (every 20 ms, from the window's own loop: a wait inside the
    /// action would hold the timers the window runs on); dialog()'s time
    /// limit closes a window whose button never shows.
    static Action pressWhenVisible(const QString& button, Action before = {})
    {
        return [button, before](QWidget* w) {
            auto* b = w->findChild<QAbstractButton*>(button);
            if (!b)
                return;
            auto* watch = new QTimer(w);
            QObject::connect(watch, &QTimer::timeout, w, [watch, w, b, before] {
                if (!b->isVisible())
                    return;
                watch->stop();
                if (before)
                    before(w);
                b->click();
            });
            watch->start(20);
        };
    }

    /// What a modal window shows: its caption, and for a message box its
    /// text, icon and buttons.
    static SeenBox describe(QWidget* w)
    {
        SeenBox s;
        s.caption = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            s.text = box->text();
            s.icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                s.buttons.append(b->text());
        }
        return s;
    }

    QList<SeenBox> seen;       ///< the message boxes answered, in order
    QList<SeenBox> unexpected; ///< modal windows nobody announced
    bool timedOut = false;
    bool done() const { return m_steps.empty(); }

private:
    struct Step
    {
        QMessageBox::StandardButton button;
        Action action;
        int ms;
    };

    void arm()
    {
        m_deadline = QDeadlineTimer(5000);
    }

    void poll()
    {
        // Scheduled before acting, so that it also runs inside the nested
        // loop of a window this step opens.
        QTimer::singleShot(5, this, [this] { poll(); });
        QWidget* w = QApplication::activeModalWidget();
        if (!m_steps.empty() && m_deadline.hasExpired()) {
            timedOut = true;
            m_steps.clear();
            if (w && !m_handled.contains(w))
                w->close();
            return;
        }
        if (!w || !w->isVisible())
            return;
        for (const QPointer<QWidget>& h : m_handled) {
            if (h != w)
                continue;
            // A window an action left open (a failed check inside it) and
            // nothing else to wait for: close it after a while.
            if (m_steps.empty() && w == m_acted && m_actedDeadline.hasExpired()) {
                timedOut = true;
                w->close();
            }
            return;
        }
        m_handled.append(w);
        if (m_steps.empty()) {
            unexpected.append(describe(w));
            w->close();
            return;
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        if (step.action) {
            m_acted = w;
            m_actedDeadline = QDeadlineTimer(step.ms);
            step.action(w);
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            timedOut = true;
            w->close();
            return;
        }
        seen.append(describe(box));
        QAbstractButton* b = box->button(step.button);
        if (b)
            QTest::mouseClick(b, Qt::LeftButton);
        else
            box->close();
    }

    std::deque<Step> m_steps;
    QList<QPointer<QWidget>> m_handled;
    QDeadlineTimer m_deadline;
    QPointer<QWidget> m_acted;
    QDeadlineTimer m_actedDeadline;
};

/// A QApplication in French with Qt's own French texts, as the program runs.
#define KORVANE_FRENCH_GUI_TEST_MAIN(TestClass)                                                \
    int main(int argc, char** argv)                                                           \
    {                                                                                          \
        QApplication app(argc, argv);                                                          \
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));                        \
        QTranslator qt;                                                                        \
        if (qt.load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),       \
                    QStringLiteral("_"),                                                      \
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))                       \
            app.installTranslator(&qt);                                                        \
        TestClass tc;                                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                                             \
        return QTest::qExec(&tc, argc, argv);                                                  \
    }
