/*
 * Drives a QFileDialog, set to pick folders only, through the FolderChooser interface, keeping the
 * picked path in display form for Result after the modal Show has returned.
 */
#include "folderchooser.h"

#include "mfichiers.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace brm {

namespace {

class FileDialogChooser : public FolderChooser
{
public:
    explicit FileDialogChooser(QWidget* owner) : m_dialog(new QFileDialog(owner))
    {
        m_dialog->setFileMode(QFileDialog::Directory);
        m_dialog->setOption(QFileDialog::ShowDirsOnly);
        m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
    }

    // The dialog is a child of owner, which may delete it first; the QPointer is then null and
    // this delete does nothing.
    ~FileDialogChooser() override { delete m_dialog; }

    void SetCaption(const QString& caption) override { m_dialog->setWindowTitle(caption); }

    bool OpenAFolder(const QString& folder) override
    {
        // The chooser's rule: an existing folder, written without a trailing "/".
        if (folder.isEmpty() || (folder != QLatin1String("/") && folder.endsWith(u'/'))
            || !QFileInfo(folder).isDir())
            return false;
        m_dialog->setDirectory(folder);
        return true;
    }

    void Show() override
    {
        // exec runs its own event loop, in which the dialog can be deleted along with its owner,
        // so the pointer is tested again before the selection is read. On cancel m_result is left
        // as it was.
        if (m_dialog->exec() == QDialog::Accepted && m_dialog && !m_dialog->selectedFiles().isEmpty())
            m_result = mFichiers::GetDisplayPath(m_dialog->selectedFiles().constFirst());
    }

    QString Result() const override { return m_result; }

private:
    QPointer<QFileDialog> m_dialog;
    QString m_result;
};

} // namespace

std::unique_ptr<FolderChooser> MakeFileDialogChooser(QWidget* owner)
{
    return std::make_unique<FileDialogChooser>(owner);
}

} // namespace brm
