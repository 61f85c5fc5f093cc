/*
 * Gives data lines their image numbers, keeping one picture per file extension in the caller's
 * image list. Lookups and additions use the same key, so later files of a type reuse the first
 * one's number.
 */
#include "fileicons.h"

#include "shell.h"

#include <mfichiers.h>

namespace FileIcons {

int GetFileIconIndex(const QIcon& icon, const QString& text, ImageList& imageList)
{
    QString key = mFichiers::GetExtension(text);
    if (key.isEmpty())
        key = text;
    // 0 stands for "not found", so a nonzero index is a hit.
    if (const int index = imageList.IndexOf(key))
        return index;
    const QIcon picture = IconToPicture(icon);
    if (picture.isNull())
        return 0;
    return imageList.Add(picture, key);
}

QIcon IconToPicture(const QIcon& icon)
{
    return icon;
}

ImageList MakeDataLineImages()
{
    ImageList images;
    // The order of these two calls fixes the numbers 1 and 2 that frmAddFiles::okFolder writes for
    // folder lines.
    images.Add(mShell::BuiltInImage(mShell::BuiltIn::FolderClosed));
    images.Add(mShell::BuiltInImage(mShell::BuiltIn::FolderSubfolders));
    return images;
}

QIcon FileTypeIcon(const QString& fileName)
{
    return mShell::TypeIcon(mShell::TypeOfFileName(fileName));
}

} // namespace FileIcons
