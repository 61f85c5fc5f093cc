#pragma once

#include <QString>

class QAction;
class QMenu;
class QWidget;

/// The recent-files list: the four set files most recently loaded or saved,
/// most recent first, kept as the indexed menu group mnuMRU of a window
/// (item 0 a separator, items 1 to 4 the entries) and in the settings store
/// under section "MRU", keys "1" to "4". The functions find the group among
/// the window's children by name, so any window holding one can use them;
/// a window without the group is left alone.
namespace mMRU {

/// The number of entries.
inline constexpr int kEntries = 4;

/// Creates the five hidden items of the group as children of window and
/// appends them to menu: item 0 a separator, items 1 to 4 the entries.
/// The entries' triggered() signals are the caller's to connect.
void CreateMRUGroup(QWidget* window, QMenu* menu);

/// Item index (0 to 4) of window's group, or nullptr when it has none.
QAction* MRUItem(const QWidget* window, int index);

/// The path stored with entry n (1 to 4); empty while the entry is hidden.
QString MRUPath(const QWidget* window, int n);

/// Fills the entries from the settings of application, from key "1" up to
/// the first missing or empty key; shows the separator when one was loaded.
void LoadMRU(const QString& application, QWidget* window);

/// Writes the visible entries under keys "1" to "4" of section "MRU".
/// Keys of hidden entries are left as they are.
void SaveMRU(const QString& application, QWidget* window);

/// Makes path entry 1 (exact, case-sensitive comparison with the others),
/// moving the entries above its old place down, or all of them down when it
/// was absent (the fourth then drops out), and saves the list. Nothing
/// changes and nothing is written when path already is entry 1, or is empty.
void AddMRU(const QString& application, QWidget* window, const QString& path);

/// The caption of entry n for path: "&n. " followed by the path's file name,
/// whose own "&" are doubled so that they show as written.
QString MRUCaption(int n, const QString& path);

} // namespace mMRU
