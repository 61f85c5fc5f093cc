#pragma once

#include <QDialog>

class AddDataOpener;
class brmFichier;
class brmRepertoire;
class ColumnHeaderList;
class cVSplitter;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct ColumnHeader;

/// frmAddFiles, "Ajout de données": the user picks files, or a folder with a
/// mask (with or without its subfolders), in a directory tree and a file list
/// side by side. On OK the choices are appended to the opener's data-line list
/// (AddDataOpener) and the set is marked changed; "&Annuler" and the close box
/// add nothing. The folder shown and the list's view come back from the
/// settings store ([Adding] Folder, default the home folder; View, "3" details
/// or "2" list, anything else read as details); Folder is written however the
/// dialog closes, View each time the view toggle is clicked.
class frmAddFiles : public QDialog
{
    Q_OBJECT

public:
    /// The dialog, set up and opened on the remembered folder; show it with exec().
    frmAddFiles(QWidget* owner, AddDataOpener& opener);
    ~frmAddFiles() override;

    /// Creates the dialog, shows it modally over owner and destroys it.
    static void Open(QWidget* owner, AddDataOpener& opener);

    // The dialog's controls, by their design names.
    QGroupBox* fraChoix() const { return m_fraChoix; }
    QRadioButton* optChoix(int index) const;
    QLabel* lblMasque() const { return m_lblMasque; }
    QLineEdit* txtMask() const { return m_txtMask; }
    QCheckBox* chkSsRep() const { return m_chkSsRep; }
    QLabel* imaView() const { return m_imaView; }
    brmRepertoire* brmRep() const { return m_brmRep; }
    brmFichier* brmFich() const { return m_brmFich; }
    QFrame* BarFrame() const { return m_bar; }
    cVSplitter* Splitter() const { return m_splitter; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdAnnuler() const { return m_cmdAnnuler; }
    /// The number of the view-toggle picture shown (the list's view + 9).
    int ViewPicture() const { return m_picture; }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    void showViewPicture(int view);
    void onPathChange(const QString& path);
    void onColumnClick(const ColumnHeader& header);
    void optChoixClick();
    void imaViewClick();
    void toggleHidden();
    void cmdOKClick();
    void okFiles();
    void okFolder();

    AddDataOpener& m_opener;
    QGroupBox* m_fraChoix;
    QRadioButton* m_optChoix[2];
    QButtonGroup* m_optGroup;
    QLabel* m_lblMasque;
    QLineEdit* m_txtMask;
    QCheckBox* m_chkSsRep;
    QLabel* m_imaView;
    brmRepertoire* m_brmRep;
    brmFichier* m_brmFich;
    QFrame* m_bar;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdAnnuler;
    cVSplitter* m_splitter;
    int m_picture = 0;
    int m_treeTop = 64;
    int m_treeHeight = 329;
};
