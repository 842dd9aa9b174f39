#pragma once

#include <string>

namespace mura::decoder {

// The layers that confine a decoding helper, applied in this order by
// mura-decode. Each returns an empty string when the layer is on, else one
// line that says why it is not (the helper logs it and goes on: a layer the
// kernel or a container refuses leaves the others in place).

// A user, mount, network and IPC namespace of the helper's own (no network,
// a file system view it may narrow). Must run while the process has a single
// thread.
std::string enterNamespaces();
// In those namespaces: empty file systems over the folders that hold a
// user's files (/home, /root, /tmp, /var/tmp, /run/user, /media, /mnt), so a
// read-only open reaches fonts and libraries but no documents. Needs
// enterNamespaces to have succeeded.
std::string hideUserFolders();
// Limits: address space (from the largest image the helper is asked to
// decode), CPU seconds, open files.
std::string limitResources(long long maxImageBytes);
// PR_SET_NO_NEW_PRIVS and the system-call filter: only the calls listed in
// allowedSystemCalls() pass (some with their arguments checked), a few are
// refused with an error, and any other stops the helper: its SIGSYS handler
// sends the call's number on reportSocket (unless it is -1), names the call
// on stderr and exits with kExitStopped. The list is kRules in
// restrictions.cpp.
std::string installFilter(int reportSocket);

// Exit statuses that tell the client what went wrong.
constexpr int kExitStopped = 70;      // a system call outside the filter
constexpr int kExitOutOfMemory = 71;  // an allocation failed
constexpr int kExitProtocol = 72;     // a malformed request

}  // namespace mura::decoder
