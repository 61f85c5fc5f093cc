/*
 * Adapts the modal frmBrowse dialog to the brm::FolderChooser interface; the caller owns the
 * chooser it gets, and the calls are forwarded to the dialog.
 */
#include "browsechooser.h"

#include "brmrepertoire.h"
#include "frmbrowse.h"

namespace {

class BrowseChooser : public brm::FolderChooser
{
public:
    explicit BrowseChooser(QWidget* owner) : m_dialog(owner) {}

    void SetCaption(const QString& caption) override
    {
        if (!caption.isEmpty())
            m_dialog.setWindowTitle(caption);
    }
    bool OpenAFolder(const QString& folder) override { return m_dialog.brmRep()->OpenAFolder(folder); }
    void Show() override { m_dialog.exec(); }
    QString Result() const override { return m_dialog.Result(); }

private:
    // Held by value, so Result can still be read after Show has returned.
    frmBrowse m_dialog;
};

} // namespace

std::unique_ptr<brm::FolderChooser> MakeBrowseChooser(QWidget* owner)
{
    return std::make_unique<BrowseChooser>(owner);
}
