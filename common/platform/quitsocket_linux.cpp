/*
 * Carries short messages over a unix SOCK_SEQPACKET socket, with the kernel's word on who is at
 * the other end. The listening side goes through listenAt(), acceptPeer(), receiveMessage() and
 * isQuitMessage(); the other side does everything in one sendMessage() call. No state is kept
 * here: descriptors returned by listenAt() and acceptPeer() belong to the caller, who must close
 * them.
 */
#include "platform/quitsocket_linux.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quitsocket {

namespace {

bool fillAddress(const std::string &path, sockaddr_un *address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // Leaves room for the NUL: sun_path has 108 bytes on Linux, so 107 characters fit and 108 are
    // refused.
    if (path.size() >= sizeof address->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The kernel fills these in, not the peer: the process that connected, or on the connecting side
// the one that called listen().
bool peerCredentials(int fd, ucred *credentials)
{
    socklen_t length = sizeof *credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, credentials, &length) == 0;
}

} // namespace

int listenAt(const std::string &path)
{
    sockaddr_un address;
    if (!fillAddress(path, &address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 4) != 0) {
        // close() may overwrite errno, which the caller is promised.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int acceptPeer(int listenFd, uid_t *peerUid, pid_t *peerPid)
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal or a peer that gave up early says nothing about the listening socket, so
            // waiting goes on.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return -1;
        }
        ucred credentials{};
        if (!peerCredentials(fd, &credentials)) {
            ::close(fd);
            continue;
        }
        *peerUid = credentials.uid;
        *peerPid = credentials.pid;
        return fd;
    }
}

ssize_t receiveMessage(int fd, char *buffer, std::size_t bufferSize)
{
    for (;;) {
        const ssize_t received = ::recv(fd, buffer, bufferSize, 0);
        if (received < 0 && errno == EINTR)
            continue;
        return received;
    }
}

bool isQuitMessage(const char *data, std::size_t size)
{
    const void *nul = std::memchr(data, '\0', size);
    // "ovEnd!" plus NUL has its NUL at index 6, which equals quitMessageSize - 1. Six bytes
    // without a NUL pass too; "ovEnd!x" has length 7 and fails.
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char *>(nul) - data) : size;
    return length == quitMessageSize - 1 && std::memcmp(data, quitMessage, length) == 0;
}

SendResult sendMessage(const std::string &path, pid_t expectedPid, const char *data, std::size_t size)
{
    sockaddr_un address;
    if (!fillAddress(path, &address))
        return SendResult::Failed;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return SendResult::Failed;
    SendResult result = SendResult::Sent;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // ENOENT means there is no socket file, ECONNREFUSED a file that nobody listens on; a
        // caller can treat both as not ready yet.
        result = (errno == ENOENT || errno == ECONNREFUSED) ? SendResult::NoSocket : SendResult::Failed;
    } else {
        // A process that merely took the name must not receive what is meant
        // for the child.
        ucred credentials{};
        // The check must come before the send. MSG_NOSIGNAL makes a peer that has closed show up
        // as an error instead of a SIGPIPE.
        if (expectedPid != 0 && (!peerCredentials(fd, &credentials) || credentials.pid != expectedPid))
            result = SendResult::WrongPeer;
        else if (::send(fd, data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
            result = SendResult::Failed;
    }
    ::close(fd);
    return result;
}

} // namespace quitsocket
