#pragma once

#include <QString>

class ImageList;

/// What the add-data dialog needs from the window that opens it (the set
/// editor): its list of data-line rows (lisSélect), that list's images
/// (imaSélect) and its changed flag (pcChange).
class AddDataOpener
{
public:
    virtual ~AddDataOpener() = default;

    /// Appends a row at the end of the data-line list: the full path (a folder
    /// and a file name, or a folder and a mask), the type letter for the second
    /// column ("X" a file, "A" a folder with its subfolders, "B" a folder
    /// alone) and the index of its small image in DataLineImages() (0: none).
    virtual void AppendDataLine(const QString& text, const QString& typeLetter, int imageIndex) = 0;

    /// The images of the rows: image 1 the folder, image 2 the folder with
    /// subfolders (see MakeDataLineImages), then file-type icons added through
    /// GetFileIconIndex.
    virtual ImageList& DataLineImages() = 0;

    /// Marks the set as changed (pcChange = true).
    virtual void MarkChanged() = 0;
};
