/*
 * Turns one data line of a set into the specifications passed to a sink. Only type "A" walks the
 * folder tree and calls the sink once per batch; other types call it once with the text unchanged.
 */
#include "expanddataline.h"

using namespace mFichiers;

ExpandResult ExpandDataLine(const QString& type, const QString& text, const ExpandOptions& options,
                            const std::function<bool(const QStringList&)>& sink)
{
    ExpandResult result;
    if (type != u"A") {
        if (type == u"B" && !options.includeHidden)
            result.hiddenLeftOut = CountHiddenEntries(StripTrailingBackslash(GetFolderPart(text)), GetFileName(text));
        result.refused = !sink(QStringList{text});
        return result;
    }
    const QString mask = GetFileName(text);
    WalkOptions walkOptions;
    walkOptions.includeHidden = options.includeHidden;
    walkOptions.mask = mask;
    walkOptions.memoryBudget = options.memoryBudget;
    FolderWalk walk(GetFolderPart(text), walkOptions);
    QStringList batch;
    while (walk.Next(batch)) {
        for (QString& folder : batch)
            folder = JoinPath(folder, mask);
        // A refusal ends the walk early, so the counts read below cover only what was walked until
        // then.
        if (!sink(batch)) {
            result.refused = true;
            break;
        }
    }
    result.complete = !walk.Overflowed();
    result.folders = walk.Count();
    result.hiddenLeftOut = walk.HiddenLeftOut();
    return result;
}

bool ExpandDataLine(const QString& type, const QString& text, QStringList& specs)
{
    specs.clear();
    return ExpandDataLine(type, text, ExpandOptions{}, [&](const QStringList& batch) {
               specs.append(batch);
               return true;
           }).complete;
}
