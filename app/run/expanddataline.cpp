#include "expanddataline.h"

#include "mfichiers.h"

using namespace mFichiers;

bool ExpandDataLine(const QString& type, const QString& text, QStringList& specs)
{
    specs.clear();
    if (type != u"A") {
        specs.append(text);
        return true;
    }
    const QString mask = GetFileName(text);
    QStringList folders;
    const bool complete = ListFolders(GetFolderPart(text), folders);
    specs.reserve(folders.size());
    for (const QString& folder : folders)
        specs.append(JoinPath(folder, mask));
    return complete;
}
