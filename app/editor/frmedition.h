#pragma once

#include "adddataopener.h"
#include "backupset.h"
#include "imagelist.h"
#include "startup.h"
#include "testversion.h"

#include <QMainWindow>
#include <QString>

#include <functional>

class LastBackupLine;
class brmBrowser;
class brmCompteur;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

/// The set editor, main window of edit mode. It shows one backup set in its
/// controls, tracks whether it changed since it was last loaded, saved or
/// cleared (pcChange), and asks before such a change would be lost: New, Open,
/// a recent file, Execute and every way of closing the window go through
/// AskSaveChanges.
///
/// Controls, menu items and toolbar buttons carry their own names as object
/// names ("brmBrowse", "lisSélect", "mnuFichier_2", ...). Message boxes are
/// captioned "Korvane"; the open and save dialogs are the toolkit's own
/// (never the desktop's), so that they look the same everywhere.
class frmEdition : public QMainWindow, public AddDataOpener, public VersionConflictReporter
{
    Q_OBJECT

public:
    /// The settings application name of the recent-files list.
    static constexpr char kApplication[] = "Brumo App Korvane";
    /// The caption of a set without file, and of every message box.
    static constexpr char kCaption[] = "Korvane";
    /// What CurrentSetPath holds while an unnamed set runs.
    static constexpr char kUntitled[] = "Sans Titre.ksv";

    /// Runs a set from the editor: shows the run window modally over editor
    /// and returns once it has closed. setPath names the archives.
    using RunHandler =
        std::function<void(QWidget* editor, const BackupSet& set, const QString& setPath)>;

    /// The window, loaded: the recent files read from the settings store,
    /// "Maximale" selected, the empty new set shown. Not shown yet.
    explicit frmEdition(QWidget* parent = nullptr);
    ~frmEdition() override;

    /// The edit-mode start: shows the window, then opens request's set
    /// (EditFile: failures reported) or silently reopens the most recent one
    /// (EditRecent, when the recent-files list holds one). A Run request only
    /// shows the window. Then the scheduled sets' notices, each told once:
    /// schedules whose set file is gone, sets overdue.
    void Start(const StartRequest& request);

    /// Loads the set file at pcFich into the controls, line by line. A wrong
    /// header is always reported and changes nothing. Any other failure is
    /// reported ("Impossible d'ouvrir PATH.") only when ErrMsg is true; what
    /// was applied before it stays and counts as a change, while
    /// CurrentSetPath, the caption and the recent files keep their values.
    /// On success the set is the file's: CurrentSetPath = pcFich, caption its
    /// name, pcChange false, pcFich recent file 1.
    void OpenFich(const QString& pcFich, bool ErrMsg);

    /// The version test of set files, reporting a conflict in a message box.
    bool TestVersion(const QString& pcVer);

    /// Saves the set shown: into CurrentSetPath when it has one and saveAs is
    /// false, otherwise under the name chosen in the save dialog (taken as
    /// given: no extension added). Refuses an empty destination or an empty
    /// list with a message; a cancelled dialog returns false silently; a write
    /// that fails is reported and changes nothing. Returns true when written.
    bool SaveSet(bool saveAs);

    /// True when nothing would be lost: the set is unchanged, or the user
    /// answered No, or Yes and the save succeeded. False for Cancel.
    bool AskSaveChanges();

    /// The set as shown, as a run receives it: the destination text, the list
    /// index of the compression, the counter's value, the encryption box with
    /// pcPwd, the empty-folders box (any state but unchecked counts as on),
    /// and one line per row in order (a row showing image 2 is an "A" line).
    BackupSet SetShown() const;

    /// The set as the file writer takes it: as SetShown(), except that the
    /// empty-folders box keeps its three states.
    BackupSet SetToSave() const;

    // The commands of the menus and the toolbar.
    void New();
    void Open();
    void Save();
    void SaveAs();
    void Execute();
    void Add();
    void Remove();
    /// "&Restaurer des fichiers..." and "&Vérifier les sauvegardes...": the
    /// restore or verification window, modal, for the set as shown (saved
    /// or not; "Sans Titre.ksv" names the archives of a set without file).
    /// An empty destination is refused as Execute refuses it.
    void RestoreFiles();
    void VerifyBackups();
    void OpenRecent(int n);
    void Quit();
    void Help();
    void Association();
    void About();
    /// "&Planifier...": the schedule dialog of the set's file. A set without
    /// file is saved first (the question says why), a changed one is offered
    /// to be saved as for Execute.
    void ScheduleSet();
    /// "&Historique...": the history window of the set's file.
    void ShowHistory();

    /// The set's password in clear; empty whenever chkCrypt is unchecked.
    QString pcPwd;
    /// The set has changed since it was last loaded, saved or cleared.
    bool pcChange = false;

    // The controls, by name.
    QToolBar* tooBar() const { return m_tooBar; }
    /// The toolbar button at position 1 to 6.
    QAction* tooBarButton(int position) const;
    QLabel* lblEtiq(int index) const;
    brmBrowser* brmBrowse() const { return m_brmBrowse; }
    QTreeWidget* lisSelect() const { return m_lisSelect; }
    QComboBox* comCompression() const { return m_comCompression; }
    QCheckBox* chkCrypt() const { return m_chkCrypt; }
    QPushButton* cmdPwd() const { return m_cmdPwd; }
    QCheckBox* chkIncludeEmptyFolder() const { return m_chkIncludeEmptyFolder; }
    brmCompteur* brmCompte() const { return m_brmCompte; }
    /// The status bar's line "Dernière sauvegarde : ..." of the set shown.
    LastBackupLine* lblDerniereSauvegarde() const { return m_lblDerniereSauvegarde; }
    ImageList& imaSelect() { return m_imaSelect; }
    /// The menu items by group and index: mnuFichier (0-4), mnuQuitter (0-1),
    /// mnuDonnées (0-1), mnuSauvegardes (0-4, 2 a separator), mnuAide (0-3);
    /// null for an unknown one.
    QAction* menuItem(const QString& group, int index) const;

    /// The image index of a row of lisSélect (0: none).
    static int RowImage(const QTreeWidgetItem* row);

    /// The help file: Korvane.html in the program's folder, or in
    /// share/korvane beside it for an installed program.
    static QString HelpFilePath();

    /// Replaces how Execute shows the run window (RunMode::RunFromEditor);
    /// an empty handler puts it back.
    static void SetRunHandler(const RunHandler& handler);

    // AddDataOpener: the add-data dialog's access to the list.
    void AppendDataLine(const QString& text, const QString& typeLetter, int imageIndex) override;
    ImageList& DataLineImages() override { return m_imaSelect; }
    void MarkChanged() override { pcChange = true; }

    // VersionConflictReporter
    void reportVersionConflict(const QString& message, const QString& found) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMenus();
    void CreateToolBar();
    void CreateControls();
    void LayOut();
    QAction* AddItem(QMenu* menu, const QString& group, int index, const QString& caption,
                     void (frmEdition::*command)());

    void ShowCaption();
    /// The caption and the last-backup line of the set now shown.
    void ShowSetFile();
    void AddRow(const DataLine& line);
    int FileImage(const QString& path);
    QString AskFileName(bool save);
    void RunSet(const QString& setPath);
    void OpenArchivesWindow(bool restore);

    void comCompression_Click();
    void chkCrypt_Click();
    void cmdPwd_Click();

    QWidget* m_client = nullptr;
    QToolBar* m_tooBar = nullptr;
    QAction* m_buttons[6] = {};
    QLabel* m_lblEtiq[4] = {};
    brmBrowser* m_brmBrowse = nullptr;
    QTreeWidget* m_lisSelect = nullptr;
    QComboBox* m_comCompression = nullptr;
    QCheckBox* m_chkCrypt = nullptr;
    QPushButton* m_cmdPwd = nullptr;
    QCheckBox* m_chkIncludeEmptyFolder = nullptr;
    brmCompteur* m_brmCompte = nullptr;
    LastBackupLine* m_lblDerniereSauvegarde = nullptr;
    ImageList m_imaSelect;

    /// The compression text last accepted.
    QString m_compression;
    /// Set once the window is loaded: before, a selection is the load's own.
    bool m_loaded = false;
    /// Raised by OpenFich while it sets chkCrypt.
    bool m_loadingCrypt = false;
};
