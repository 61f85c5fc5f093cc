#pragma once

// Answers the modal windows a test opens: message boxes by their standard
// buttons, other dialogs by a function. Waiting is bounded: a window not
// answered in time is closed, so a test fails instead of hanging.

#include <QApplication>
#include <QDeadlineTimer>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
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

    /// The next modal window is a message box: press button.
    void box(QMessageBox::StandardButton button)
    {
        m_steps.push_back({button, {}});
        arm();
    }
    /// The next modal window is something else: let action handle it.
    void dialog(Action action)
    {
        m_steps.push_back({QMessageBox::NoButton, std::move(action)});
        arm();
    }

    QList<SeenBox> seen;
    bool timedOut = false;
    bool done() const { return m_steps.empty(); }

private:
    struct Step
    {
        QMessageBox::StandardButton button;
        Action action;
    };

    void arm()
    {
        m_deadline = QDeadlineTimer(5000);
        if (!m_armed) {
            m_armed = true;
            QTimer::singleShot(5, this, [this] { poll(); });
        }
    }

    void poll()
    {
        if (m_steps.empty()) {
            m_armed = false;
            return;
        }
        // Scheduled before acting, so that it also runs inside the nested
        // loop of a window this step opens.
        QTimer::singleShot(5, this, [this] { poll(); });
        QWidget* w = QApplication::activeModalWidget();
        if (m_deadline.hasExpired()) {
            timedOut = true;
            m_steps.clear();
            if (w)
                w->close();
            return;
        }
        if (!w || !w->isVisible())
            return;
        for (const QPointer<QWidget>& h : m_handled) {
            if (h == w)
                return;
        }
        m_handled.append(w);
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        if (step.action) {
            step.action(w);
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            timedOut = true;
            w->close();
            return;
        }
        SeenBox s;
        s.caption = box->windowTitle();
        s.text = box->text();
        s.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            s.buttons.append(b->text());
        seen.append(s);
        QAbstractButton* b = box->button(step.button);
        if (b)
            QTest::mouseClick(b, Qt::LeftButton);
        else
            box->close();
    }

    std::deque<Step> m_steps;
    QList<QPointer<QWidget>> m_handled;
    QDeadlineTimer m_deadline;
    bool m_armed = false;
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
        return QTest::qExec(&tc, argc, argv);                                                  \
    }
