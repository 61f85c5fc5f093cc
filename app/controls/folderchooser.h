#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace brm {

/// The folder chooser as the path entry drives it: created for one use,
/// given a caption, opened on a folder, shown modally, read, destroyed.
class FolderChooser
{
public:
    virtual ~FolderChooser() = default;

    /// The chooser's window caption.
    virtual void SetCaption(const QString& caption) = 0;

    /// Opens the chooser on folder; false (and nothing changed) when folder
    /// is empty or not a folder the chooser can open.
    virtual bool OpenAFolder(const QString& folder) = 0;

    /// Shows the chooser modally over the owner it was made for; returns
    /// when the user has closed it.
    virtual void Show() = 0;

    /// The folder the user chose, without a trailing "/" (except the root);
    /// empty when the user cancelled or closed the chooser.
    virtual QString Result() const = 0;
};

/// Makes a chooser owned by owner (the window holding the path entry).
using FolderChooserFactory = std::function<std::unique_ptr<FolderChooser>(QWidget* owner)>;

/// A chooser built on the toolkit's folder dialog, for holders that give no
/// chooser of their own.
std::unique_ptr<FolderChooser> MakeFileDialogChooser(QWidget* owner);

} // namespace brm
