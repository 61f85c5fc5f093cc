#pragma once

#include <unistd.h>

namespace brmtest {

/// While it lives, a process running as root runs with the effective ids of
/// "nobody" (65534), so that permission bits count as they do for a user
/// (CI runs the tests as root). For any other user it does nothing. Folders
/// the test made must let "nobody" in (chmod the tree's root 0755 first).
class Unprivileged
{
public:
    Unprivileged()
    {
        if (::geteuid() != 0 || ::setegid(65534) != 0)
            return;
        if (::seteuid(65534) == 0) {
            m_active = true;
        } else {
            [[maybe_unused]] int g = ::setegid(0);
        }
    }
    ~Unprivileged()
    {
        if (m_active) {
            [[maybe_unused]] int a = ::seteuid(0);
            [[maybe_unused]] int b = ::setegid(0);
        }
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

private:
    bool m_active = false;
};

} // namespace brmtest
