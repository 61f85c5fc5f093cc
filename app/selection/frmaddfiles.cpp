/*
 * Runs the modal dialog that adds either selected files or a whole folder with a mask to the
 * caller's data lines. The folder tree drives the file list through onPathChange, so the list's
 * path follows the tree. OK hands the lines to the AddDataOpener, then calls MarkChanged, then
 * closes; nothing reaches the opener before that. The view and the hidden-entries choice are saved
 * as soon as they change, the folder when the dialog ends, however it ends. The constructor relies
 * on its order: controls, layout, connections, stored settings, splitter.
 */
#include "frmaddfiles.h"

#include "adddataopener.h"
#include "brmfichier.h"
#include "brmrepertoire.h"
#include "fileicons.h"
#include "cvsplitter.h"
#include "shell.h"

#include <mfichiers.h>
#include <settings.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyleOptionGroupBox>

namespace {

const QString kTitle = QStringLiteral("Korvane");
const QString kSection = QStringLiteral("Adding");

QString appName()
{
    return QString::fromLatin1(brm::kAppName);
}

// The view stored in the settings: only "2" (list) and "3" (details) are ever
// written; anything else is read as details.
int storedView()
{
    const QString text = brm::GetSetting(appName(), kSection, QStringLiteral("View"), QStringLiteral("3"));
    return text.trimmed() == QStringLiteral("2") ? 2 : 3;
}

} // namespace

frmAddFiles::frmAddFiles(QWidget* owner, AddDataOpener& opener)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_opener(opener)
{
    setObjectName(QStringLiteral("frmAddFiles"));
    setWindowTitle(QStringLiteral("Ajout de données"));
    setModal(true);

    m_fraChoix = new QGroupBox(QStringLiteral("Type de sélection"), this);
    m_fraChoix->setObjectName(QStringLiteral("fraChoix"));
    m_optChoix[0] = new QRadioButton(QStringLiteral("Sélection d'un ou plusieurs fichiers individuellement"),
                                     m_fraChoix);
    m_optChoix[1] = new QRadioButton(QStringLiteral("Sélection d'un répertoire"), m_fraChoix);
    m_optGroup = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        m_optChoix[i]->setObjectName(QStringLiteral("optChoix_%1").arg(i));
        m_optGroup->addButton(m_optChoix[i], i);
    }
    m_optChoix[0]->setChecked(true);
    m_lblMasque = new QLabel(QStringLiteral("Masque:"), m_fraChoix);
    m_lblMasque->setObjectName(QStringLiteral("lblMasque"));
    m_txtMask = new QLineEdit(QStringLiteral("*.*"), m_fraChoix);
    m_txtMask->setObjectName(QStringLiteral("txtMask"));
    m_txtMask->setAlignment(Qt::AlignCenter);
    // The mask and the subfolder box belong to the folder choice, so they start disabled like the
    // unchecked option; optChoixClick switches them afterwards.
    m_txtMask->setEnabled(false);
    m_lblMasque->setBuddy(m_txtMask);
    m_chkSsRep = new QCheckBox(QStringLiteral("Inclure les sous-répertoires"), m_fraChoix);
    m_chkSsRep->setObjectName(QStringLiteral("chkSsRép"));
    m_chkSsRep->setChecked(true);
    m_chkSsRep->setEnabled(false);

    m_imaView = new QLabel(this);
    m_imaView->setObjectName(QStringLiteral("imaView"));
    // A QLabel has no clicked signal, so the presses are caught in eventFilter.
    m_imaView->installEventFilter(this);
    m_imaView->setToolTip(QStringLiteral("Liste ou détails"));

    m_brmRep = new brmRepertoire(this);
    m_brmRep->setObjectName(QStringLiteral("brmRep"));
    m_brmRep->SetEnabled(true);
    m_brmFich = new brmFichier(this);
    m_brmFich->setObjectName(QStringLiteral("brmFich"));
    m_brmFich->SetEnabled(true);
    m_brmFich->SetMultiSelect(true);
    m_brmFich->SetLabelWrap(true);
    m_brmFich->SetColNameWidth(2300.031);
    m_brmFich->SetColSizeWidth(899.717);
    m_brmFich->SetColTypeWidth(2000.126);
    m_brmFich->SetColDateWidth(1000.063);
    m_brmFich->SetShowFolders(false);
    m_brmFich->SetFilter(QStringLiteral("*.*"));
    m_brmFich->SetSorted(true);
    m_brmFich->SetView(3);

    m_bar = new QFrame(this);
    m_bar->setObjectName(QStringLiteral("fraSplit"));
    // Hidden until the splitter has taken charge of it at the end of the constructor.
    m_bar->setVisible(false);

    m_cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdAnnuler = new QPushButton(QStringLiteral("&Annuler"), this);
    m_cmdAnnuler->setObjectName(QStringLiteral("cmdAnnuler"));
    // Neither is the default or the cancel button: Enter and Escape press nothing.
    for (QPushButton* b : {m_cmdOK, m_cmdAnnuler}) {
        // A QPushButton in a dialog is auto-default unless told otherwise, and would then answer
        // Enter.
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    layOut();

    connect(m_optChoix[0], &QRadioButton::clicked, this, &frmAddFiles::optChoixClick);
    connect(m_optChoix[1], &QRadioButton::clicked, this, &frmAddFiles::optChoixClick);
    // Must be connected before OpenAFolder is called below, since this signal is what carries the
    // opened folder to the list.
    connect(m_brmRep, &brmRepertoire::OnPathChange, this, &frmAddFiles::onPathChange);
    connect(m_brmFich, &brmFichier::ColumnClick, this, &frmAddFiles::onColumnClick);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmAddFiles::cmdOKClick);
    connect(m_cmdAnnuler, &QPushButton::clicked, this, &QDialog::reject);

    // Opening: the view, then the remembered folder (which fills the list),
    // then the splitter.
    const int view = storedView();
    m_brmFich->SetView(view);
    showViewPicture(view);

    // Hidden entries as they were shown last (Ctrl+H), before the folder
    // opens: the remembered folder may be a hidden one.
    const bool hidden = brm::GetSetting(appName(), kSection, QStringLiteral("ShowHidden"), QStringLiteral("0"))
                        == QLatin1String("1");
    m_brmRep->SetShowHidden(hidden);
    m_brmFich->SetShowHidden(hidden);
    auto* toggleHidden = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    connect(toggleHidden, &QShortcut::activated, this, &frmAddFiles::toggleHidden);

    const QString folder =
        brm::GetSetting(appName(), kSection, QStringLiteral("Folder"), QDir::homePath());
    // The remembered folder may have been deleted or unmounted since; the home folder then takes
    // its place.
    if (!m_brmRep->OpenAFolder(folder))
        m_brmRep->OpenAFolder(QDir::homePath());

    // The space under the tree, which the splitter is given as its height offset. layOut has
    // already fixed the window's size; at 96 dpi with nothing grown this is 428 - 64 - 329 = 35.
    const int bottomMargin = height() - m_treeTop - m_treeHeight;
    m_splitter = new cVSplitter(this);
    m_splitter->SetControls(this, m_brmRep, m_brmFich, m_bar);
    m_splitter->SetTop(m_treeTop);
    m_splitter->SetHeightOffset(bottomMargin);
    m_splitter->SetTrackSplit(true);
    m_bar->setVisible(true);
}

frmAddFiles::~frmAddFiles() = default;

void frmAddFiles::Open(QWidget* owner, AddDataOpener& opener)
{
    // exec returns when the dialog is closed, so the dialog can live on the stack and the opener
    // reference has to last just as long as this call.
    frmAddFiles dialog(owner, opener);
    dialog.exec();
}

QRadioButton* frmAddFiles::optChoix(int index) const
{
    return index == 0 || index == 1 ? m_optChoix[index] : nullptr;
}

// Places the controls where the design puts them, at 96 dpi scaled to the
// screen. A control whose text the font would clip is widened (the controls
// after it on its row move right, and the frame and window grow with them),
// and one too short for its font is made taller about the same middle.
void frmAddFiles::layOut()
{
    const double scale = logicalDpiY() / 96.0;
    // Rounds to the nearest pixel: at 120 dpi the scale is 1.25, and 13 gives 16.25, so 16.
    auto px = [scale](int v) { return int(v * scale + 0.5); };
    auto fit = [&](QWidget* w, int x, int y, int width, int height) {
        const QSize hint = w->sizeHint();
        const int h = qMax(px(height), hint.height());
        // A text box scrolls its text: it needs its height, not a wider box.
        const int needed = qobject_cast<QLineEdit*>(w) ? 0 : hint.width();
        // Half the missing height goes above the control: a 13-pixel box that needs 17 starts 2
        // pixels higher. Its left edge stays where it was.
        const QRect r(px(x), px(y) + (px(height) - h) / 2, qMax(px(width), needed), h);
        w->setGeometry(r);
        return r;
    };

    // The frame's caption takes room at its top: its rows start below it.
    QStyleOptionGroupBox option;
    option.initFrom(m_fraChoix);
    option.text = m_fraChoix->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label = m_fraChoix->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                            QStyle::SC_GroupBoxLabel, m_fraChoix);

    QRect first = fit(m_optChoix[0], 13, 16, 279, 13);
    // If the caption ends at 19 and the first row starts at 14, both rows move down by 19 + 2 - 14
    // = 7. The value is never negative, so a small caption does not pull the rows up.
    const int down = qMax(0, label.bottom() + 2 - first.top());
    first.translate(0, down);
    m_optChoix[0]->setGeometry(first);

    // The second row: each control moves right by what those before it grew.
    int shift = 0;
    int right = first.right();
    int bottom = first.bottom();
    struct Cell
    {
        QWidget* w;
        int x, y, width, height;
    } row[] = {
        {m_optChoix[1], 13, 38, 139, 13},
        {m_lblMasque, 184, 38, 43, 13},
        {m_txtMask, 236, 34, 69, 20},
        {m_chkSsRep, 320, 35, 158, 20},
    };
    // The cells have to stay in order from left to right, since shift gathers the growth of those
    // already placed. If the option needs 159 pixels instead of 139, the three controls after it
    // move right by 20.
    for (const Cell& c : row) {
        QRect r = fit(c.w, c.x, c.y, c.width, c.height);
        r.translate(shift, down);
        c.w->setGeometry(r);
        shift += r.width() - px(c.width);
        right = qMax(right, r.right());
        bottom = qMax(bottom, r.bottom());
    }
    // right is the last pixel inside the control, hence the + 1. Ungrown at 96 dpi, the check box
    // ends at 477, and 477 + 1 + 22 gives the design's 500, so wider is 0.
    const int frameWidth = qMax(px(500), right + 1 + px(22));
    const int frameHeight = qMax(px(58), bottom + 1 + px(4));
    const int wider = frameWidth - px(500);
    const int taller = frameHeight - px(58);
    m_fraChoix->setGeometry(0, 0, frameWidth, frameHeight);

    m_imaView->setGeometry(px(504) + wider, px(32) + taller / 2, px(46), px(22));
    m_imaView->setScaledContents(true);

    m_treeTop = px(64) + taller;
    m_treeHeight = px(329);
    m_brmRep->setGeometry(0, m_treeTop, px(217), m_treeHeight);
    // The list takes all the extra width; the tree keeps its own.
    m_brmFich->setGeometry(px(224), m_treeTop, px(361) + wider, m_treeHeight);
    m_bar->setGeometry(px(240), m_treeTop, 3, m_treeHeight);

    const int buttonY = px(400) + taller;
    fit(m_cmdOK, 144, 400, 105, 25);
    fit(m_cmdAnnuler, 336, 400, 105, 25);
    // Each button moves by half of the added width, so that the pair stays centred, and is centred
    // again on the design's 25-pixel row if its font made it taller.
    for (QPushButton* b : {m_cmdOK, m_cmdAnnuler})
        b->move(b->x() + wider / 2, buttonY + (px(25) - b->height()) / 2);

    // The constructor reads height() after this to work out the bottom margin.
    setFixedSize(px(588) + wider, px(428) + taller);
}

void frmAddFiles::showViewPicture(int view)
{
    // View 2 gives picture 11 and view 3 gives picture 12.
    m_picture = view + 9;
    m_imaView->setPixmap(mShell::ViewTogglePicture(m_picture).pixmap(QSize(46, 22), devicePixelRatioF()));
}

void frmAddFiles::onPathChange(const QString& path)
{
    // This call is what fills the list for the folder opened in the tree.
    m_brmFich->SetPath(path);
    // A folder newly shown starts with nothing selected.
    m_brmFich->ClearSelection();
}

void frmAddFiles::onColumnClick(const ColumnHeader& header)
{
    // Position counts from 1 and SortKey from 0: with SortKey 1, a click on the header at position
    // 2 reverses the order. Another header becomes the sort column, and the order is not touched
    // here.
    if (header.Position == m_brmFich->SortKey() + 1)
        m_brmFich->SetSortOrder(m_brmFich->SortOrder() == 0 ? 1 : 0);
    else
        m_brmFich->SetSortKey(header.Position - 1);
}

void frmAddFiles::optChoixClick()
{
    // Runs on clicked, which setChecked does not emit; code that changes the option itself has to
    // call this as well.
    const bool folder = m_optChoix[1]->isChecked();
    m_txtMask->setEnabled(folder);
    m_chkSsRep->setEnabled(folder);
}

void frmAddFiles::imaViewClick()
{
    // Any view other than 3 goes to details, so the picture and the list agree after one click.
    const int view = m_brmFich->View() == 3 ? 2 : 3;
    m_brmFich->SetView(view);
    showViewPicture(view);
    brm::SaveSetting(appName(), kSection, QStringLiteral("View"), QString::number(view));
}

void frmAddFiles::cmdOKClick()
{
    if (m_optChoix[0]->isChecked())
        okFiles();
    else
        okFolder();
}

void frmAddFiles::okFiles()
{
    // A first pass, stopping at the first selected row, so that the question is asked before
    // anything has been added.
    bool any = false;
    for (int row = 0; row < m_brmFich->ItemCount() && !any; ++row)
        any = m_brmFich->IsItemSelected(row);
    if (!any) {
        const auto answer = QMessageBox::question(
            this, kTitle,
            QStringLiteral("Vous avez choisi la sélection individuelle de fichiers, "
                           "sans effectuer de sélection.\nRevenir à la sélection ?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // Yes leaves the dialog open to select files; No closes it without adding anything. Both
        // end here.
        if (answer != QMessageBox::Yes)
            reject();
        return;
    }
    // A reference to the opener's own list: images added in the loop must land there for the index
    // written with each line to be valid.
    ImageList& images = m_opener.DataLineImages();
    const QString folder = m_brmFich->Path();
    for (int row = 0; row < m_brmFich->ItemCount(); ++row) {
        if (!m_brmFich->IsItemSelected(row))
            continue;
        const QString name = m_brmFich->ItemText(row);
        // The type from the name alone: the file need not be opened.
        const mShell::FileType type = mShell::TypeOfFileName(name);
        const QString display = mFichiers::TrimAtNul(mShell::DisplayName(name));
        // Files with the same extension share one index. An index of 0 means that the line has no
        // image.
        const int image = FileIcons::GetFileIconIndex(mShell::TypeIcon(type), display, images);
        m_opener.AppendDataLine(mFichiers::JoinPath(folder, name), QStringLiteral("X"), image);
    }
    // Called once, after the last line, and before the dialog closes.
    m_opener.MarkChanged();
    accept();
}

void frmAddFiles::okFolder()
{
    const QString mask = m_txtMask->text();
    // An empty mask keeps the dialog open with the cursor in the box to be filled; the opener is
    // untouched.
    if (mask.isEmpty()) {
        QMessageBox::critical(this, kTitle, QStringLiteral("Spécifier un masque de sélection."),
                              QMessageBox::Ok);
        m_txtMask->setFocus();
        return;
    }
    const QString folder = m_brmRep->Path();
    if (folder.isEmpty()) {
        // No folder shown at all: "/" and the mask would name the root folder.
        QMessageBox::critical(this, kTitle, QStringLiteral("Sélectionner un répertoire."),
                              QMessageBox::Ok);
        m_brmRep->setFocus();
        return;
    }
    const bool subfolders = m_chkSsRep->isChecked();
    // The letter and the image change together: "A" with image 2 takes in subfolders, "B" with
    // image 1 is the folder alone. The numbers are fixed, so the opener's list must start with the
    // two pictures that MakeDataLineImages adds.
    m_opener.AppendDataLine(mFichiers::JoinPath(folder, mask),
                            subfolders ? QStringLiteral("A") : QStringLiteral("B"), subfolders ? 2 : 1);
    m_opener.MarkChanged();
    accept();
}

void frmAddFiles::toggleHidden()
{
    // The desktop's file dialogs' key: dot folders in the tree and dot files
    // in the list come and go together, and the choice is remembered.
    const bool show = !m_brmRep->ShowHidden();
    // Both controls get one value, derived from the tree's state, instead of each reversing its
    // own, so they cannot drift apart.
    m_brmFich->SetShowHidden(show);
    m_brmRep->SetShowHidden(show);
    // The constructor takes just "1" as shown; any other text hides these entries.
    brm::SaveSetting(appName(), kSection, QStringLiteral("ShowHidden"), show ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmAddFiles::done(int result)
{
    // accept, reject and the window's close button all come through here, so the folder is
    // remembered after a cancelled dialog too. It has to be read while the tree still shows it.
    brm::SaveSetting(appName(), kSection, QStringLiteral("Folder"), m_brmRep->Path());
    QDialog::done(result);
}

void frmAddFiles::keyPressEvent(QKeyEvent* event)
{
    // Escape and Enter press no button here.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The base class is not called for these keys: it would reject the dialog on Escape and
        // look for a default button on Enter.
        event->ignore();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool frmAddFiles::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on the press, not the release, and with any mouse button. Returning true ends the event
    // here, so the label does not handle it.
    if (watched == m_imaView && event->type() == QEvent::MouseButtonPress) {
        imaViewClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
