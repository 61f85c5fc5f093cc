#include "frmexecution.h"

#include "brmdock.h"
#include "frmmessage.h"
#include "runlayout.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

frmExecution::frmExecution(QWidget* owner, const RunJobFactory& factory)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmExecution"));
    setWindowTitle(RunController::Caption);

    m_lblInfo = new QLabel(this);
    m_lblInfo->setObjectName(QStringLiteral("lblInfo"));
    m_lblInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_lblInfo->setWordWrap(true);
    m_lblInfo->setTextFormat(Qt::PlainText);
    // The countdown caption shows whole in the title bar: where the desktop's
    // title font needs it, the window is wider than designed, and its
    // controls keep their places around its middle.
    const int width = qMax(RunLayout::Px(this, 355), RunLayout::TitleBarWidth(this, LongestCaptions()));
    m_dx = (width - RunLayout::Px(this, 355)) / 2;
    m_lblInfo->setGeometry(RunLayout::Rect(this, 0, 8, 345, 65).translated(m_dx, 0));

    // Between the label's two lines and the buttons; shown while the job runs.
    m_prgProgress = new QProgressBar(this);
    m_prgProgress->setObjectName(QStringLiteral("prgProgress"));
    m_prgProgress->setRange(0, 1000);
    m_prgProgress->setTextVisible(true);
    m_prgProgress->setAlignment(Qt::AlignCenter);
    m_prgProgress->setGeometry(RunLayout::Rect(this, 16, 39, 323, 15).translated(m_dx, 0));
    m_prgProgress->hide();

    m_cmdCancel = new QPushButton(QStringLiteral("Annuler"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    Place(m_cmdCancel, 133);

    m_cmdMessage = new QPushButton(QStringLiteral("Précisions..."), this);
    m_cmdMessage->setObjectName(QStringLiteral("cmdMessage"));
    m_cmdMessage->setDefault(true);
    Place(m_cmdMessage, 192);
    m_cmdMessage->hide();

    m_cmdClose = new QPushButton(QStringLiteral("Fermer"), this);
    m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
    Place(m_cmdClose, 133);
    m_cmdClose->hide();

    // The label sits under the buttons (its design height runs past their
    // top); the buttons must stay clickable.
    m_lblInfo->lower();
    setFixedSize(width, RunLayout::Px(this, 84));

    m_controller = new RunController(*this, factory, this);
    connect(m_cmdCancel, &QPushButton::clicked, m_controller, &RunController::RequestCancel);
    connect(m_cmdMessage, &QPushButton::clicked, m_controller, &RunController::ShowDetails);
    connect(m_cmdClose, &QPushButton::clicked, this, &QDialog::accept);
}

QStringList frmExecution::LongestCaptions()
{
    // The countdown's widest caption has two digits.
    return {RunController::CancelCaption, RunController::CountdownCaption(58)};
}

void frmExecution::Place(QPushButton* button, int left)
{
    RunLayout::PlaceButton(button, left, 56, 89, 25);
    button->move(button->x() + m_dx, button->y());
}

frmExecution::~frmExecution()
{
    // The controller talks to this view while it is destroyed: delete it first.
    delete m_controller;
    m_controller = nullptr;
}

void frmExecution::SetSource(const QString& setPath, bool fromEditor, const BackupSet& handedOver)
{
    m_controller->SetSource(setPath, fromEditor, handedOver);
}

void frmExecution::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_activationQueued) {
        m_activationQueued = true;
        QTimer::singleShot(0, this, [this] { m_controller->Activate(); });
    }
}

QString frmExecution::DisplayText(const QString& text) const
{
    // A zero-width space after each "/" lets a long path wrap at its folders.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(u'\r', u'\n');
    shown.replace(QLatin1String("/"), QStringLiteral("/\u200B"));

    // What shows above the buttons must fit: shorten the longest line in its
    // middle until it does.
    const QFontMetrics fm(m_lblInfo->font());
    const int width = m_lblInfo->width();
    // Above the progress bar while it shows, above the buttons otherwise.
    const int height = RunLayout::Px(this, m_prgProgress->isVisible() ? 31 : 48);
    auto fits = [&](const QString& s) {
        return fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap | Qt::AlignHCenter, s)
                   .height()
            <= height;
    };
    if (fits(shown))
        return shown;
    QStringList lines = shown.split(u'\n');
    for (int round = 0; round < 40 && !fits(lines.join(u'\n')); ++round) {
        qsizetype longest = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (fm.horizontalAdvance(lines[i]) > fm.horizontalAdvance(lines[longest]))
                longest = i;
        }
        const int advance = fm.horizontalAdvance(lines[longest]);
        const int target = qMin(advance * 4 / 5, 2 * width - fm.averageCharWidth() * 4);
        lines[longest] = fm.elidedText(lines[longest], Qt::ElideMiddle, qMax(target, width / 2));
    }
    return lines.join(u'\n');
}

void frmExecution::ShowInfo(const QString& text)
{
    m_lblInfo->setText(DisplayText(text));
    m_lblInfo->repaint();
    // While the run is prepared the thread is busy and no input is handled;
    // let the window system show what was painted.
    if (!m_frmMessage && !m_controller->Finished())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void frmExecution::ShowCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void frmExecution::ShowProgress(const RunProgress& progress)
{
    if (m_controller->Finished())
        return;
    const int permille = progress.bytesTotal > 0
        ? int(qBound(qint64(0), progress.bytesDone * 1000 / progress.bytesTotal, qint64(1000)))
        : (progress.filesTotal > 0 ? int(qBound(qint64(0), progress.filesDone * 1000 / progress.filesTotal, qint64(1000)))
                                   : 0);
    m_prgProgress->setValue(permille);
    QString format = QStringLiteral("%1 %").arg(permille / 10);
    if (const qint64 s = progress.secondsLeft; s >= 0)
        format += s < 60 ? QStringLiteral(" — reste %1 s").arg(s)
                : s < 3600 ? QStringLiteral(" — reste %1 min").arg((s + 59) / 60)
                           : QStringLiteral(" — reste %1 h %2 min").arg(s / 3600).arg((s % 3600) / 60);
    m_prgProgress->setFormat(format);
    if (!m_prgProgress->isVisible()) {
        m_prgProgress->show();
        m_lblInfo->setText(DisplayText(m_controller->Info()));
    }
    m_prgProgress->repaint();
}

void frmExecution::ShowButtons(Buttons buttons)
{
    // The job has ended, or never started: the outcome alone.
    if (buttons != Buttons::Cancel && m_prgProgress->isVisible()) {
        m_prgProgress->hide();
        m_lblInfo->setText(DisplayText(m_controller->Info()));
    }
    switch (buttons) {
    case Buttons::Cancel:
        m_cmdMessage->hide();
        m_cmdClose->hide();
        m_cmdCancel->show();
        break;
    case Buttons::Close:
        m_cmdCancel->hide();
        m_cmdMessage->hide();
        Place(m_cmdClose, 133);
        m_cmdClose->show();
        m_cmdClose->setFocus();
        break;
    case Buttons::CloseAndDetails:
        m_cmdCancel->hide();
        Place(m_cmdClose, 48);
        m_cmdClose->show();
        m_cmdMessage->show();
        m_cmdMessage->setDefault(true);
        m_cmdMessage->setFocus();
        break;
    }
    repaint();
}

frmMessage* frmExecution::MessagesWindow()
{
    if (!m_frmMessage) {
        m_frmMessage = new frmMessage(this);
        connect(m_frmMessage, &QDialog::finished, m_controller, &RunController::DetailsClosed);
    }
    return m_frmMessage;
}

void frmExecution::ClearMessages()
{
    MessagesWindow()->Dock()->SetText(QString());
}

void frmExecution::AppendMessage(const QString& text)
{
    MessagesWindow()->Dock()->AppendText(text + QStringLiteral("\r\n"));
}

void frmExecution::ShowDetails()
{
    MessagesWindow()->exec();
}

void frmExecution::CloseView()
{
    accept();
}

void frmExecution::reportVersionConflict(const QString& message, const QString& /*found*/)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Korvane"), message, QMessageBox::Ok,
                    this);
    box.exec();
}

void frmExecution::reject()
{
    // Escape or the window manager's close: while the job runs the request is
    // taken as "Annuler"; after a first one, the run ends and the window goes.
    if (m_controller->Finished()) {
        QDialog::reject();
        return;
    }
    const bool again = m_controller->CancelRequested();
    m_controller->RequestCancel();
    if (again && m_controller->Finished())
        QDialog::reject();
}

void frmExecution::done(int r)
{
    if (!m_closing) {
        m_closing = true;
        m_controller->Closing();
        if (m_frmMessage)
            m_frmMessage->close();
    }
    QDialog::done(r);
}
