/*
 * Keeps a short list of recent paths in the menu actions themselves: an entry's data holds the
 * full path and its visibility tells whether the place is taken. CreateMRUGroup has to run first,
 * since the actions are looked up by object name and nothing happens without them. Visible entries
 * stay packed from 1 upwards, so LoadMRU and SaveMRU stop at the first gap. AddMRU shifts the
 * entries within the actions, then saves them.
 */
#include "mmru.h"

#include "mfichiers.h"
#include "settings.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace mMRU {

namespace {

const QString kSection = QStringLiteral("MRU");

QString itemName(int index)
{
    return QStringLiteral("mnuMRU_%1").arg(index);
}

// Sets data, caption and visibility together, because an entry moved to another place also needs
// the new digit in its caption.
void setEntry(QAction* entry, int n, const QString& path)
{
    entry->setData(path);
    entry->setText(MRUCaption(n, path));
    entry->setVisible(true);
}

} // namespace

QString MRUCaption(int n, const QString& path)
{
    QString name = mFichiers::GetFileName(path);
    // Doubled before the prefix is added, whose single & must stay a shortcut: entry 2 for
    // "/d/A&B.ksv" reads "&2. A&&B.ksv".
    name.replace(u'&', QLatin1String("&&"));
    return u'&' + QString::number(n) + QLatin1String(". ") + name;
}

void CreateMRUGroup(QWidget* window, QMenu* menu)
{
    for (int i = 0; i <= kEntries; ++i) {
        auto* item = new QAction(window);
        item->setObjectName(itemName(i));
        item->setSeparator(i == 0);
        item->setVisible(false);
        menu->addAction(item);
    }
}

QAction* MRUItem(const QWidget* window, int index)
{
    if (!window || index < 0 || index > kEntries)
        return nullptr;
    return window->findChild<QAction*>(itemName(index), Qt::FindDirectChildrenOnly);
}

QString MRUPath(const QWidget* window, int n)
{
    const QAction* entry = MRUItem(window, n);
    return entry && n >= 1 && entry->isVisible() ? entry->data().toString() : QString();
}

void LoadMRU(const QString& application, QWidget* window)
{
    bool any = false;
    for (int n = 1; n <= kEntries; ++n) {
        QAction* entry = MRUItem(window, n);
        if (!entry)
            return;
        const QString path = brm::GetSetting(application, kSection, QString::number(n));
        if (path.isEmpty())
            break;
        setEntry(entry, n, path);
        any = true;
    }
    if (QAction* separator = MRUItem(window, 0); separator && any)
        separator->setVisible(true);
}

void SaveMRU(const QString& application, QWidget* window)
{
    for (int n = 1; n <= kEntries; ++n) {
        const QAction* entry = MRUItem(window, n);
        if (!entry || !entry->isVisible())
            return;
        // A store that cannot be written loses only the list, never the set.
        brm::SaveSetting(application, kSection, QString::number(n), entry->data().toString());
    }
}

void AddMRU(const QString& application, QWidget* window, const QString& path)
{
    // An empty entry would end the list at the next load.
    if (path.isEmpty())
        return;
    QAction* items[kEntries + 1] = {};
    for (int i = 0; i <= kEntries; ++i) {
        items[i] = MRUItem(window, i);
        if (!items[i])
            return;
    }
    int found = 0;
    for (int n = 1; n <= kEntries && !found; ++n) {
        if (items[n]->isVisible() && items[n]->data().toString() == path)
            found = n;
    }
    if (found == 1)
        return;
    // Found further down: the entries above it move down one place, and its
    // own place is taken. Absent: everything moves down and entry 4 drops out.
    const int last = found ? found - 1 : kEntries - 1;
    // From the bottom up, so that an entry is copied before it is overwritten: with last = 3, 3
    // goes to 4, then 2 to 3, then 1 to 2. A path found at 3 gives last = 2, and entry 4 stays as
    // it is.
    for (int n = last; n >= 1; --n) {
        if (items[n]->isVisible())
            setEntry(items[n + 1], n + 1, items[n]->data().toString());
    }
    setEntry(items[1], 1, path);
    items[0]->setVisible(true);
    SaveMRU(application, window);
}

} // namespace mMRU
