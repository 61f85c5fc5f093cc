#pragma once

#include <QString>
#include <QStringList>

/// Whoever shows the version conflict of a set file: the editor and the run
/// window answer with an information message box, a console with a warning.
class VersionConflictReporter
{
public:
    virtual ~VersionConflictReporter() = default;
    /// Called once, before TestVersion returns false. message is the six-line
    /// text of the conflict joined by CR LF; found is the file's version text.
    virtual void reportVersionConflict(const QString& message, const QString& found) = 0;
};

/// The program's own version text, major.minor.revision ("2.0.0").
QString VersionText();

/// The six lines, joined by CR LF, that tell the user a set file was written
/// by another version: "Conflit de VERSION.", the expected and the found
/// versions, the warning, an empty line and the advice to save again.
QString VersionConflictMessage(const QString& pcVer);

/// The conflict's message as a terminal shows it: its lines without the
/// empty one, the first after "Avertissement : ".
QStringList VersionConflictWarning(const QString& message);

/// True when pcVer equals VersionText() exactly (case-sensitive). Otherwise
/// reports the conflict to reporter (when there is one) and returns false.
bool TestVersion(const QString& pcVer, VersionConflictReporter* reporter);
