/*
 * Keeps images in a list and maps their keys to one-based positions, so that 0 can mean failure or
 * absence.
 */
#include "imagelist.h"

ImageList::ImageList(QSize imageSize) : m_size(imageSize) {}

int ImageList::Add(const QIcon& icon, const QString& key)
{
    if (icon.isNull() || (!key.isEmpty() && m_keys.contains(key)))
        return 0;
    m_images.append(Image{icon, key});
    // The size after appending is the new one-based index: the first image gets 1, and Icon(1)
    // reads m_images[0].
    const int index = int(m_images.size());
    if (!key.isEmpty())
        m_keys.insert(key, index);
    return index;
}

int ImageList::IndexOf(const QString& key) const
{
    return key.isEmpty() ? 0 : m_keys.value(key, 0);
}

QIcon ImageList::Icon(int index) const
{
    if (index < 1 || index > m_images.size())
        return QIcon();
    return m_images[index - 1].icon;
}

QString ImageList::Key(int index) const
{
    if (index < 1 || index > m_images.size())
        return QString();
    return m_images[index - 1].key;
}

void ImageList::Clear()
{
    m_images.clear();
    m_keys.clear();
}
