// How quickly the run window reacts while a long job runs. A precise 20 ms
// timer runs beside the job: the largest gap between two of its ticks is the
// longest time a click would have waited for the event loop. At each tick a
// click on "Annuler" is posted (press and release) and the time until the
// button gets it is measured; the last click really cancels the run, and the
// time until the job has ended is printed too.
//   runlatency SET.ksv SECONDS
#include "frmexecution.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Measures when a posted press reaches the button.
class Probe : public QObject
{
public:
    QElapsedTimer clock;
    qint64 postedAt = -1;
    QList<qint64> delays;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress && postedAt >= 0) {
            delays << clock.nsecsElapsed() - postedAt;
            postedAt = -1;
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: runlatency SET.ksv SECONDS\n");
        return 2;
    }
    const int seconds = QString::fromLocal8Bit(argv[2]).toInt();
    frmExecution window;
    window.SetSource(QString::fromLocal8Bit(argv[1]), false);
    auto* cancel = window.findChild<QPushButton*>("cmdCancel");
    auto* label = window.findChild<QLabel*>("lblInfo");
    Probe probe;
    probe.clock.start();
    cancel->installEventFilter(&probe);

    int labelPaints = 0;
    QString lastLabel;
    QElapsedTimer running;
    QTimer ticker;
    ticker.setInterval(20);
    ticker.setTimerType(Qt::PreciseTimer);
    qint64 lastTick = -1;
    qint64 largestGap = 0;
    qint64 cancelledAt = -1;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (window.Controller().Finished()) {
            ticker.stop();
            return;
        }
        if (!label->text().startsWith(QStringLiteral("Traite")))
            return;
        if (!running.isValid())
            running.start();
        const qint64 now = probe.clock.nsecsElapsed();
        if (lastTick >= 0)
            largestGap = std::max(largestGap, now - lastTick);
        lastTick = now;
        if (label->text() != lastLabel) {
            lastLabel = label->text();
            ++labelPaints;
        }
        const bool last = running.elapsed() > seconds * 1000;
        // A press and release at the button's centre, as the window system
        // would deliver them; only the last one is let through to cancel.
        const QPointF centre = QRectF(cancel->rect()).center();
        probe.postedAt = probe.clock.nsecsElapsed();
        QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonPress, centre,
            cancel->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        if (last) {
            cancelledAt = probe.clock.nsecsElapsed();
            QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonRelease, centre,
                cancel->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            ticker.stop();
        } else {
            QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonRelease,
                QPointF(-10, -10), cancel->mapToGlobal(QPointF(-10, -10)), Qt::LeftButton,
                Qt::NoButton, Qt::NoModifier));
        }
    });
    QObject::connect(&window, &QDialog::finished, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, [&] { ticker.start(); });
    QTimer done;
    done.setInterval(50);
    qint64 endedAt = -1;
    QObject::connect(&window.Controller(), &RunController::RunEnded,
                     [&] { endedAt = probe.clock.nsecsElapsed(); });
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (window.Controller().Finished())
            app.quit();
    });
    done.start();
    window.show();
    app.exec();

    std::sort(probe.delays.begin(), probe.delays.end());
    if (probe.delays.isEmpty()) {
        std::printf("no click measured (outcome: %s)\n", qPrintable(label->text()));
        return 1;
    }
    std::printf("clics : %lld, délai médian %.1f ms, délai maximal %.1f ms (objectif : 200 ms au plus)\n",
                static_cast<long long>(probe.delays.size()),
                probe.delays.at(probe.delays.size() / 2) / 1e6, probe.delays.last() / 1e6);
    std::printf("plus long écart entre deux tops de 20 ms : %.1f ms\n", largestGap / 1e6);
    if (cancelledAt >= 0 && endedAt >= 0)
        std::printf("fin du travail %.0f ms après le clic qui annule\n", (endedAt - cancelledAt) / 1e6);
    std::printf("libellés différents vus : %d ; issue : %s\n", labelPaints,
                qPrintable(label->text().replace(u'\n', u' ')));
    return 0;
}
