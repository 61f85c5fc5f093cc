/*
 * Decides from the arguments whether a set is to be edited or run, and prepares what that choice
 * needs. ParseCommandLine() only builds the request; StartUp() calls it and then acts on the mode,
 * setting the shared state for a run or seeing to the association when there is no argument.
 */
#include "startup.h"

#include "association.h"
#include "mfichiers.h"

QStringList OwnOptions()
{
    return {QStringLiteral("--console")};
}

StartRequest ParseCommandLine(const QStringList& arguments)
{
    StartRequest request;
    const QStringList own = OwnOptions();
    qsizetype first = 0;
    // Stops at the first argument that is not an own option, so a "--console" after a path stays
    // part of the text.
    while (first < arguments.size() && own.contains(arguments[first])) {
        if (arguments[first] == u"--console")
            request.console = true;
        ++first;
    }
    const QString text = arguments.mid(first).join(u' ');
    request.argumentText = text;
    if (text.isEmpty()) {
        request.mode = StartRequest::Mode::EditRecent;
    } else if (text.startsWith(u"/e")) {
        request.mode = StartRequest::Mode::EditFile;
        // "/e a.ksv" gives "a.ksv"; "/e" alone gives an empty text.
        request.path = mFichiers::GetDisplayPath(text.mid(3));
    } else {
        request.mode = StartRequest::Mode::Run;
        request.path = mFichiers::GetDisplayPath(text);
    }
    return request;
}

StartRequest StartUp(const QStringList& arguments)
{
    const StartRequest request = ParseCommandLine(arguments);
    switch (request.mode) {
    case StartRequest::Mode::Run:
        Common::CurrentSetPath = request.path;
        Common::RunFromEditor = false;
        break;
    case StartRequest::Mode::EditRecent:
        // A failed write leaves the desktop as it was; nothing to tell.
        if (!AssociationExists())
            (void)CreateAssociation();
        break;
    case StartRequest::Mode::EditFile:
        break;
    }
    return request;
}
