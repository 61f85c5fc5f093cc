/*
 * Looks up the account of the real user id in the password database and turns its descriptive
 * field into the line to show. A missing account travels as an empty optional and ends as an empty
 * text, not as an error.
 */
#include "registereduser.h"

#include <cerrno>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace mRegisteredUser {

QString FullNameFromGecos(const QByteArray& gecos, const QByteArray& login)
{
    const QString loginName = QString::fromLocal8Bit(login);
    QString name = QString::fromLocal8Bit(gecos.left(gecos.indexOf(',') < 0 ? gecos.size()
                                                                          : gecos.indexOf(',')));
    // Login "admin" with "& Team,Room 2" gives "Admin Team".
    if (name.contains(u'&')) {
        QString capital = loginName;
        if (!capital.isEmpty())
            capital[0] = capital[0].toUpper();
        name.replace(u'&', capital);
    }
    name = name.trimmed();
    return name.isEmpty() ? loginName : name;
}

std::optional<QString> RegisteredUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // ERANGE means the buffer was too small for the entry's strings, so it doubles, from 16384 up
    // to 1048576 bytes when the system suggests no size.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return std::nullopt;
    return FullNameFromGecos(QByteArray(found->pw_gecos ? found->pw_gecos : ""),
                             QByteArray(found->pw_name ? found->pw_name : ""));
}

QString RegisteredUserLine(const std::optional<QString>& name)
{
    if (!name)
        return QString();
    return QStringLiteral("License accordée à ") + *name;
}

QString RegisteredUserLine()
{
    return RegisteredUserLine(RegisteredUserName());
}

} // namespace mRegisteredUser
