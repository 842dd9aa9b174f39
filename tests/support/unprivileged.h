#pragma once
// Permission checks do not stop root, so a test that needs a refusal runs the
// refused call as the user nobody.

#include <unistd.h>

#include <functional>

namespace testsupport {

// Runs f with the effective user and group nobody when the test runs as root,
// and as the test's own user otherwise. False when nobody cannot be become or
// root cannot be taken back.
inline bool asUnprivileged(const std::function<void()>& f) {
    if (::geteuid() != 0) {
        f();
        return true;
    }
    if (::setegid(65534) != 0 || ::seteuid(65534) != 0) return false;
    f();
    return ::seteuid(0) == 0 && ::setegid(0) == 0;
}

}  // namespace testsupport
