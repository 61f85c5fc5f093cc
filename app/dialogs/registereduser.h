#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// The registered user shown in the About box: the full name of the user
/// account running the program.
namespace mRegisteredUser {

/// The account's full name: the first comma-separated field of its GECOS
/// text, trimmed, with "&" standing for the login name capitalised; the login
/// name when that field is empty. Nothing when the account cannot be found.
std::optional<QString> RegisteredUserName();

/// The full name held in a GECOS text, as RegisteredUserName() reads it.
QString FullNameFromGecos(const QByteArray& gecos, const QByteArray& login);

/// "License accordée à " followed by the name; an empty text without a name.
QString RegisteredUserLine(const std::optional<QString>& name);

/// RegisteredUserLine() of RegisteredUserName().
QString RegisteredUserLine();

} // namespace mRegisteredUser
