/*
 * Asks whether a file on disk should give way to the one in the backup, showing size and date of
 * both. The constructor builds the whole dialog, and each of its four buttons stores its answer
 * and closes it. Ask is the modal entry point: it runs the dialog and returns the stored answer,
 * whichever way the dialog was closed.
 */
#include "frmremplacement.h"

#include "archivetable.h"
#include "runcontroller.h"
#include "setsession.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// CustomizeWindowHint turns off the default window decorations, so only the title and the close
// box named here remain.
frmRemplacement::frmRemplacement(const OverwriteQuestion& question, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmRemplacement"));
    setWindowTitle(RunController::Caption);

    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);

    auto label = [this](const QString& name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        // File names may contain "<" or "&"; plain text keeps them from being read as markup.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    // A zero-width space after each "/" lets a long path wrap at its folders.
    QString path = question.path;
    path.replace(QLatin1String("/"), QStringLiteral("/\u200B"));
    QLabel* lblQuestion = label(QStringLiteral("lblQuestion"), QStringLiteral("Le fichier %1 existe déjà.").arg(Quoted(path)));
    lblQuestion->setWordWrap(true);
    // A negative size would become a huge number once converted to unsigned, so it is shown as 0.
    QLabel* lblDisque = label(QStringLiteral("lblDisque"),
                              Describe(quint64(qMax<qint64>(0, question.existingSize)), question.existingDate));
    QLabel* lblSauvegarde = label(QStringLiteral("lblSauvegarde"), Describe(question.archivedSize, question.archivedDate));
    QLabel* lblRemplacer = label(QStringLiteral("lblRemplacer"),
                                 QStringLiteral("Voulez-vous le remplacer par celui de la sauvegarde ?"));

    auto* versions = new QGridLayout;
    versions->addWidget(label(QStringLiteral("lblEtiq_0"), QStringLiteral("Sur le disque :")), 0, 0);
    versions->addWidget(lblDisque, 0, 1);
    versions->addWidget(label(QStringLiteral("lblEtiq_1"), QStringLiteral("Dans la sauvegarde :")), 1, 0);
    versions->addWidget(lblSauvegarde, 1, 1);
    versions->setColumnStretch(1, 1);

    auto* texts = new QVBoxLayout;
    texts->addWidget(lblQuestion);
    texts->addLayout(versions);
    texts->addWidget(lblRemplacer);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addLayout(texts, 1);

    // Captions and answers are matched by position, and cmdReponse and the object names use the
    // same index. The accelerators R, T, C and O must stay distinct.
    const char* const captions[4] = {"&Remplacer", "&Tout remplacer", "&Conserver", "Tout c&onserver"};
    const OverwriteAnswer answers[4] = {OverwriteAnswer::Replace, OverwriteAnswer::ReplaceAll, OverwriteAnswer::Skip,
                                        OverwriteAnswer::SkipAll};
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (int i = 0; i < 4; ++i) {
        m_cmdReponse[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        m_cmdReponse[i]->setObjectName(QStringLiteral("cmdRéponse_%1").arg(i));
        // Copied for the lambda to capture by value: the array is gone by the time a button is
        // clicked.
        const OverwriteAnswer answer = answers[i];
        connect(m_cmdReponse[i], &QPushButton::clicked, this, [this, answer] {
            m_answer = answer;
            accept();
        });
        buttons->addWidget(m_cmdReponse[i]);
    }
    // Enter on the freshly opened dialog keeps the file on disk, so replacing it takes a
    // deliberate choice.
    m_cmdReponse[2]->setDefault(true);
    m_cmdReponse[2]->setFocus();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The dialog is held at its layout's preferred size and cannot be widened by hand, hence the
    // minimum width given to the wrapping question.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Wide enough for a path of some length on one line or two.
    lblQuestion->setMinimumWidth(fontMetrics().averageCharWidth() * 60);
}

QPushButton* frmRemplacement::cmdReponse(int index) const
{
    return index >= 0 && index < 4 ? m_cmdReponse[index] : nullptr;
}

// From 1024 bytes up the exact count follows the shortened size, so that two close versions can be
// told apart: 12595 adds "(12 595 octets)". Below that, SizeText already gives the bytes, as in
// "512 octets". An invalid date is stated as unknown.
QString frmRemplacement::Describe(quint64 size, const QDateTime& modified)
{
    const QLocale french(QLocale::French);
    QString text = ArchiveTable::SizeText(size);
    if (size >= 1024)
        text += QStringLiteral(" (%1 octets)").arg(french.toString(size));
    text += modified.isValid()
                ? QStringLiteral(", modifié le ") + french.toString(modified, QStringLiteral("dd/MM/yyyy 'à' HH:mm"))
                : QStringLiteral(", date inconnue");
    return text;
}

OverwriteAnswer frmRemplacement::Ask(QWidget* owner, const OverwriteQuestion& question)
{
    frmRemplacement dialog(question, owner);
    // Escape and the close box keep the file: nothing is lost.
    dialog.exec();
    return dialog.Answer();
}
