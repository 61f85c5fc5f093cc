#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>

/// A keyed image list as the selection controls and the set editor use it:
/// images numbered from 1 in the order they were added, each with an optional
/// text key (keys are unique and compared exactly). Index 0 stands for "no image".
/// Copying an ImageList copies its images (QIcon is shared, so it is cheap).
class ImageList
{
public:
    /// imageSize is the size the holder draws the images at (16 x 16 for small icons).
    explicit ImageList(QSize imageSize = QSize(16, 16));

    int Count() const { return int(m_images.size()); }
    QSize ImageSize() const { return m_size; }
    void SetImageSize(QSize size) { m_size = size; }

    /// Appends an image and returns its index (Count() afterwards). A null icon,
    /// or a key already in the list, adds nothing and returns 0.
    int Add(const QIcon& icon, const QString& key = QString());

    /// The index of the image under key, or 0 when there is none.
    int IndexOf(const QString& key) const;
    bool Contains(const QString& key) const { return IndexOf(key) != 0; }

    /// The image at index (1 to Count()); a null icon for any other index.
    QIcon Icon(int index) const;
    /// The key of the image at index; empty for an image without key or a bad index.
    QString Key(int index) const;

    /// Removes every image; indices start again from 1.
    void Clear();

private:
    struct Image
    {
        QIcon icon;
        QString key;
    };
    QList<Image> m_images;
    QHash<QString, int> m_keys;
    QSize m_size;
};
