/*
 * Builds a path box from a line edit with a button laid over its right end, and runs the folder
 * dialog behind that button. Clicks and Alt+Down both end in RunButton, which signals first, then
 * asks a factory for a chooser, shows it and writes the result into the line edit. The factory is
 * the control's own when set, else a default shared by the instances. Text, lock and tooltip live
 * in the child widgets; the other settings are kept in members. The control can be destroyed while
 * a signal or the chooser runs, hence the QPointer checks.
 */
#include "brmbrowser.h"

#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

using namespace brm;

namespace {

// Returned by reference so that SetDefaultChooserFactory can replace the shared factory in place.
// The static is built on the first call, whatever the order in which other globals start up.
FolderChooserFactory& DefaultFactory()
{
    static FolderChooserFactory factory = MakeFileDialogChooser;
    return factory;
}

} // namespace

brmBrowser::brmBrowser(QWidget* parent)
    : TextControlBase(parent)
    , m_windowCaption(QStringLiteral("Choisir un répertoire"))
{
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("Text1"));
    m_open = new QToolButton(this);
    m_open->setObjectName(QStringLiteral("cmdOpen"));
    m_open->setText(QStringLiteral("..."));
    m_open->setFocusPolicy(Qt::NoFocus); // the focus stays in the text
    // The button is a sibling of the text box and overlaps it, so it has to be on top to be seen
    // and clicked.
    m_open->raise();
    SetTextWidget(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &brmBrowser::Change);
    connect(m_open, &QToolButton::clicked, this, &brmBrowser::RunButton);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    resize(sizeHint());
    Layout();
}

brmBrowser::~brmBrowser() = default;

void brmBrowser::SetDefaultChooserFactory(const FolderChooserFactory& factory)
{
    // An empty factory is swapped for the file dialog here, so RunButton can call the default
    // without testing it.
    DefaultFactory() = factory ? factory : FolderChooserFactory(MakeFileDialogChooser);
}

void brmBrowser::SetChooserFactory(const FolderChooserFactory& factory)
{
    // An empty factory is stored as it is; RunButton tests it at each opening, so a default set
    // later still takes effect.
    m_factory = factory;
}

QSize brmBrowser::sizeHint() const
{
    return QSize(200, OneLineHeight());
}

QSize brmBrowser::minimumSizeHint() const
{
    return QSize(OneLineHeight() + 4, OneLineHeight());
}

void brmBrowser::TextFontChanged()
{
    Layout();
}

void brmBrowser::resizeEvent(QResizeEvent* event)
{
    TextControlBase::resizeEvent(event);
    Layout();
}

void brmBrowser::Layout()
{
    const int h = FixOneLineHeight();
    m_edit->setGeometry(0, 0, width(), h);
    // With a height of 20 and a width of 200, the button is 20 x 16 at x = 178, which leaves 2
    // pixels above, below and to the right.
    m_open->setGeometry(m_edit->width() - h - 2, 2, h, h - 4);
    // Typed text stops short of the button instead of running under it.
    m_edit->setTextMargins(0, 0, h, 0);
}

bool brmBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out because some platforms set it on the arrow keys. Alt must
        // be the sole remaining modifier: Alt+Shift+Down does not open the chooser.
        if (key->key() == Qt::Key_Down
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
            QPointer<QLineEdit> edit(m_edit);
            RunButton();
            if (!edit)
                return true; // the control went away meanwhile
        }
        // The key goes on to the text box as usual.
    }
    return TextControlBase::eventFilter(watched, event);
}

void brmBrowser::RunButton()
{
    QPointer<brmBrowser> self(this);
    Q_EMIT ButtonClick();
    // BrowseFolder is read after the signal, so a ButtonClick handler can still switch the chooser
    // on or off for this very click.
    if (!self || !m_browseFolder)
        return;
    // A copy, so that replacing either factory while the chooser is open does not affect this run.
    const FolderChooserFactory factory = m_factory ? m_factory : DefaultFactory();
    std::unique_ptr<FolderChooser> chooser = factory(window());
    if (!chooser)
        return;
    chooser->SetCaption(m_windowCaption);
    if (!chooser->OpenAFolder(m_edit->text()))
        chooser->OpenAFolder(QDir::homePath());
    chooser->Show();
    if (!self)
        return;
    const QString result = chooser->Result();
    if (result.isEmpty())
        return; // cancelled: nothing changes
    // When the folder differs from the current text, setText raises Change here, before
    // OnSelectFolder. The chooser is released in between, so OnSelectFolder handlers run with it
    // already gone.
    m_edit->setText(result);
    chooser.reset();
    Q_EMIT OnSelectFolder();
}

void brmBrowser::SetBorderStyle(int style)
{
    m_borderStyle = style;
    m_edit->setFrame(style != 0);
    Layout();
    MarkChanged(QStringLiteral("BorderStyle"));
}

void brmBrowser::SetAppearance(int appearance)
{
    m_appearance = appearance;
    MarkChanged(QStringLiteral("Appearance"));
}

bool brmBrowser::Locked() const
{
    return m_edit->isReadOnly();
}

void brmBrowser::SetLocked(bool locked)
{
    m_edit->setReadOnly(locked);
    MarkChanged(QStringLiteral("Locked"));
}

QString brmBrowser::Text() const
{
    return m_edit->text();
}

void brmBrowser::SetText(const QString& text)
{
    m_edit->setText(text);
    MarkChanged(QStringLiteral("Text"));
}

QString brmBrowser::ToolTipText() const
{
    return m_open->toolTip();
}

void brmBrowser::SetToolTipText(const QString& text)
{
    m_open->setToolTip(text);
    MarkChanged(QStringLiteral("ToolTipText"));
}

void brmBrowser::SetWindowCaption(const QString& caption)
{
    m_windowCaption = caption;
    MarkChanged(QStringLiteral("WindowCaption"));
}

void brmBrowser::SetBrowseFolder(bool browse)
{
    m_browseFolder = browse;
    MarkChanged(QStringLiteral("BrowseFolder"));
}

QList<TextControlBase::SavedProperty> brmBrowser::SavedProperties()
{
    // The values given here match those a new instance starts with, such as border 1 and the
    // constructor's caption; change both together.
    return {
        Saved(QStringLiteral("BackColor")),
        Saved(QStringLiteral("ForeColor")),
        Saved(QStringLiteral("Enabled")),
        Saved(QStringLiteral("Font")),
        Saved(QStringLiteral("BorderStyle"), 1),
        Saved(QStringLiteral("Appearance"), 1),
        Saved(QStringLiteral("FontUnderline")),
        Saved(QStringLiteral("FontStrikethru")),
        Saved(QStringLiteral("FontItalic")),
        Saved(QStringLiteral("FontBold")),
        Saved(QStringLiteral("FontSize")),
        Saved(QStringLiteral("FontName")),
        Saved(QStringLiteral("Locked"), false),
        Saved(QStringLiteral("MaxLength")),
        Saved(QStringLiteral("MousePointer")),
        Saved(QStringLiteral("MouseIcon")),
        Saved(QStringLiteral("SelText")),
        Saved(QStringLiteral("SelStart")),
        Saved(QStringLiteral("SelLength")),
        Saved(QStringLiteral("Text"), QString()),
        Saved(QStringLiteral("ToolTipText"), QString()),
        Saved(QStringLiteral("WindowCaption"), QStringLiteral("Choisir un répertoire")),
        Saved(QStringLiteral("BrowseFolder"), true),
    };
}
