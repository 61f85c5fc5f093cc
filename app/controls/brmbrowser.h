#pragma once

#include "textcontrolbase.h"
#include "folderchooser.h"

class QLineEdit;
class QToolButton;

/// The path entry: a one-line text box for a folder path with a small "..."
/// button inside its right end. The button, or Alt+Down in the text box,
/// raises ButtonClick and then, when BrowseFolder is true, opens the folder
/// chooser on the folder typed (the home folder when that cannot be opened);
/// a folder chosen there replaces the text (Change), then OnSelectFolder is
/// raised. The control's height is fixed.
///
/// Inner parts, found by object name: "Text1" (the text box), "cmdOpen".
/// Keys and mouse actions in the text box and on the button are not raised
/// as the control's events (those come only from the control itself).
class brmBrowser : public brm::TextControlBase
{
    Q_OBJECT
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(int Appearance READ Appearance WRITE SetAppearance)
    Q_PROPERTY(bool Locked READ Locked WRITE SetLocked)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString ToolTipText READ ToolTipText WRITE SetToolTipText)
    Q_PROPERTY(QString WindowCaption READ WindowCaption WRITE SetWindowCaption)
    Q_PROPERTY(bool BrowseFolder READ BrowseFolder WRITE SetBrowseFolder)

public:
    explicit brmBrowser(QWidget* parent = nullptr);
    ~brmBrowser() override;

    /// The chooser every path entry without one of its own opens (by
    /// default the toolkit's folder dialog). The editor sets its own.
    static void SetDefaultChooserFactory(const brm::FolderChooserFactory& factory);

    /// This control's chooser; an empty factory falls back to the default.
    void SetChooserFactory(const brm::FolderChooserFactory& factory);

    /// The text box's border: 0 none, 1 fixed single.
    int BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(int style);

    /// Flat (0) or 3-D (1) look; kept and saved, the toolkit draws one look.
    int Appearance() const { return m_appearance; }
    void SetAppearance(int appearance);

    /// Whether the text box refuses typing ("Détermine si un contrôle peut
    /// être modifié.").
    bool Locked() const;
    void SetLocked(bool locked);

    /// The text box's text; setting a different text raises Change.
    QString Text() const;
    void SetText(const QString& text);

    /// The tooltip of the "..." button.
    QString ToolTipText() const;
    void SetToolTipText(const QString& text);

    /// Caption given to the folder chooser ("Texte de la barre de titre de
    /// l'Explorateur."); "Choisir un répertoire" for a new instance.
    QString WindowCaption() const { return m_windowCaption; }
    void SetWindowCaption(const QString& caption);

    /// Whether the button opens the folder chooser ("Détermine ou indique si
    /// la boîte de sélection d'un répertoire s'ouvre sur un clic du bouton
    /// de commande."); true for a new instance.
    bool BrowseFolder() const { return m_browseFolder; }
    void SetBrowseFolder(bool browse);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// The "..." button was activated (click or Alt+Down), before anything else
    /// ("Déclenché par l'activation du bouton de commande.").
    void ButtonClick();
    /// A folder was chosen in the chooser and put into the text ("Déclenché
    /// lorsque l'utilisateur sélectionne un répertoire à l'aide de la boîte de
    /// sélection de répertoire.").
    void OnSelectFolder();
    /// The text has changed: typing, Text set, or a folder chosen.
    void Change();

protected:
    QList<SavedProperty> SavedProperties() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void TextFontChanged() override;

private:
    void RunButton();
    void Layout();

    QLineEdit* m_edit;
    QToolButton* m_open;
    brm::FolderChooserFactory m_factory;
    int m_borderStyle = 1;
    int m_appearance = 1;
    QString m_windowCaption;
    bool m_browseFolder = true;
};
