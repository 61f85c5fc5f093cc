#pragma once

#include <QString>

/// The name a backup set goes by in the scheduler's units and in its history
/// file, made from the set file's absolute path: the set's name without
/// ".ksv", escaped as systemd-escape does (letters, digits, ":", "_" and "."
/// kept, a leading "." and every other byte written "\xNN"), cut to at most
/// 64 characters without splitting an escape, then "-" and eight hexadecimal
/// digits of the path's SHA-1, so that two sets of the same name in two
/// folders never share it. Only characters valid in a unit name and in a file
/// name come out; never empty.
QString SetKey(const QString& absoluteSetPath);

/// text escaped as systemd-escape does it (without --path).
QString SystemdEscape(const QString& text);
