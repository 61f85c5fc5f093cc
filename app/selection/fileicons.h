#pragma once

#include "imagelist.h"

#include <QIcon>
#include <QString>

/// The file-type icons of data-line rows, shared by the add-data dialog and
/// the set editor.
namespace FileIcons {

/// The index of a file type's image in imageList, adding the icon the first
/// time: the key is the text's extension (from its last ".", dot included, as
/// written), or the whole text when it has none. When the key is already in
/// the list its index is returned and icon is not used. Returns 0 (no image)
/// when the icon is null or cannot be added.
int GetFileIconIndex(const QIcon& icon, const QString& text, ImageList& imageList);

/// The picture of an icon for an image list: null for a null icon.
QIcon IconToPicture(const QIcon& icon);

/// A data-line image list as the set editor starts it: image 1 the folder,
/// image 2 the folder with subfolders (the program's own pictures).
ImageList MakeDataLineImages();

/// The small icon of a file type for a data line of type "X": the desktop's
/// icon for the name's type, found from the name alone (the file need not
/// exist), else the program's document picture. The editor uses it for the
/// "X" rows it loads.
QIcon FileTypeIcon(const QString& fileName);

} // namespace FileIcons
