#pragma once

#include "restorecontroller.h"
#include "setarchiveswindow.h"

#include <QTimer>

class brmBrowser;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTreeView;
class RestoreTreeModel;

/// The restore window: a view of RestoreController. It lists the set's
/// archives newest first; for the archive chosen it shows the saved tree
/// with a check box on every folder and file and a filter; it restores what
/// is checked to the original places or into a folder the user picks,
/// asking about each file that exists already (frmRemplacement).
///
/// Controls besides SetArchivesWindow's, by object name: "lblEtiq_1"
/// ("&Contenu de la sauvegarde ..."), "lblEtiq_2" ("F&iltre :") with
/// "txtFiltre", "treFichiers" (the tree: "Nom", "Taille", "Modifié"),
/// "lblCoches" (how many files are checked), "fraDestination" with
/// "optDestination_0" ("à leur emplacement d'&origine") and
/// "optDestination_1" ("dans le ré&pertoire :") and its path entry
/// "brmDossier", and "cmdRestaurer" ("&Restaurer").
class frmRestauration : public SetArchivesWindow
{
    Q_OBJECT

public:
    explicit frmRestauration(QWidget* owner = nullptr,
                             RestoreController::JobFactory factory = CreateUnzipJob);
    ~frmRestauration() override;

    RestoreController& Controller() { return m_restore; }
    RestoreTreeModel* Model() const { return m_model; }

    QLineEdit* txtFiltre() const { return m_txtFiltre; }
    QTreeView* treFichiers() const { return m_treFichiers; }
    QLabel* lblCoches() const { return m_lblCoches; }
    QRadioButton* optDestination(int index) const;
    brmBrowser* brmDossier() const { return m_brmDossier; }
    QPushButton* cmdRestaurer() const { return m_cmdRestaurer; }

    /// Applies the filter typed at once (it applies by itself a moment after
    /// the last key).
    void ApplyFilter();

    // RestoreView
    void ShowProgress(const RestoreProgress& progress) override;
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) override;
    void ShowArchiveCheck(const ArchiveCheck&) override {}

protected:
    void ArchivesListed() override;
    void WorkEnded(RestoreOutcome outcome) override;
    void StopWork() override;

private:
    void ListChosenArchive();
    void ShowChecks();
    void ExpandShown();
    void DestinationChosen();
    void StartRestore();
    void EnableChoices(bool enabled);

    RestoreController m_restore;
    RestoreTreeModel* m_model;
    QLabel* m_lblContenu;
    QLabel* m_lblFiltre;
    QLineEdit* m_txtFiltre;
    QTreeView* m_treFichiers;
    QLabel* m_lblCoches;
    QGroupBox* m_fraDestination;
    QRadioButton* m_optDestination[2];
    brmBrowser* m_brmDossier;
    QPushButton* m_cmdRestaurer;
    QTimer m_filterTimer;
    int m_listed = -1;
};
