#pragma once

#include "folderchooser.h"

#include <memory>

class QWidget;

/// The path entry's folder chooser on the program's own frmBrowse: created
/// for one use over owner, given the path entry's caption, opened on a folder,
/// shown modally, read, destroyed.
std::unique_ptr<brm::FolderChooser> MakeBrowseChooser(QWidget* owner);
