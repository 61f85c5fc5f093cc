#pragma once

#include <folderchooser.h>

#include <memory>

class QWidget;

/// The folder chooser frmBrowse behind the path entry's chooser interface,
/// for brmBrowser::SetDefaultChooserFactory(MakeBrowseChooser). An empty
/// caption keeps "Choisir un répertoire".
std::unique_ptr<brm::FolderChooser> MakeBrowseChooser(QWidget* owner);
