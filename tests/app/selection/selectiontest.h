#pragma once

#include "adddataopener.h"
#include "fileicons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

namespace selectiontest {

/// The program's setting: French everywhere, Qt's own texts translated.
inline void setUpFrench(QApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    static QTranslator qtbase;
    if (qtbase.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtbase);
}

/// An opener that keeps the rows it is given.
class RecordingOpener : public AddDataOpener
{
public:
    struct Row
    {
        QString text;
        QString type;
        int image;
    };
    QList<Row> rows;
    bool changed = false;
    ImageList images = FileIcons::MakeDataLineImages();

    void AppendDataLine(const QString& text, const QString& typeLetter, int imageIndex) override
    {
        rows.append({text, typeLetter, imageIndex});
    }
    ImageList& DataLineImages() override { return images; }
    void MarkChanged() override { changed = true; }
};

/// What a message box showed before the test answered it.
struct Seen
{
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

/// Answers the next message box (checked every 20 ms, for at most 5 s) by
/// pressing its button for answer, and records what it showed.
inline std::shared_ptr<Seen> answerNextBox(QMessageBox::StandardButton answer)
{
    auto seen = std::make_shared<Seen>();
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, seen, answer, tries] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (++*tries > 250)
                timer->deleteLater();
            return;
        }
        timer->stop();
        timer->deleteLater();
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen->buttons.append(b->text());
        if (QAbstractButton* b = box->button(answer))
            b->click();
        else
            box->reject();
    });
    timer->start(20);
    return seen;
}

/// Runs action on the next modal widget that is not widget itself (every
/// 20 ms, for at most 5 s).
inline void onNextModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, action, tries] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            if (++*tries > 250)
                timer->deleteLater();
            return;
        }
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start(20);
}

} // namespace selectiontest

/// A test main with the program's French setting.
#define SELECTION_TEST_MAIN(TestClass)                                                             \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QApplication app(argc, argv);                                                              \
        selectiontest::setUpFrench(app);                                                           \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
