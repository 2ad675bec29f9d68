#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// The quit socket between a starter and the tool it started: a unix
// SOCK_SEQPACKET socket (message boundaries like a message-type pipe) that
// the tool listens on and the starter connects to. One message is at most
// maxMessageSize bytes; the quit message is "ovEnd!" and a NUL byte.
//
// All calls are plain system calls; blocking calls say so.
namespace quitsocket {

constexpr std::size_t maxMessageSize = 256;
// Seven bytes on the wire, the terminating NUL included.
constexpr char quitMessage[] = "ovEnd!";
constexpr std::size_t quitMessageSize = sizeof quitMessage;

// Binds and listens at path (a stale socket file there is replaced). Returns
// the listening descriptor (close-on-exec) or -1 with errno set.
int listenAt(const std::string &path);

// Blocks until a peer connects. Returns the connection (close-on-exec) and
// the peer's user and process id, or -1 when the listening socket failed.
int acceptPeer(int listenFd, uid_t *peerUid, pid_t *peerPid);

// Blocks for the next message: its size (a longer message is cut to
// bufferSize), 0 when the peer closed, -1 on an error.
ssize_t receiveMessage(int fd, char *buffer, std::size_t bufferSize);

// The text up to the first NUL (within size) is exactly "ovEnd!".
bool isQuitMessage(const char *data, std::size_t size);

enum class SendResult {
    Sent,
    NoSocket,   // nobody listens at path (yet)
    WrongPeer,  // the listener is not the expected process
    Failed,
};

// Connects to path, checks that the listening process is expectedPid (0:
// any), and writes one message. Does not block beyond the connect and write.
SendResult sendMessage(const std::string &path, pid_t expectedPid, const char *data, std::size_t size);

} // namespace quitsocket
