// Writes one message to a quit socket, as a starter does; run as another
// user to check the tool's peer test. Usage: quit_sender <socket> <text>
// (the text is sent with its terminating NUL).
#include "platform/quitsocket_linux.h"

#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const auto result = quitsocket::sendMessage(argv[1], 0, argv[2], std::strlen(argv[2]) + 1);
    return result == quitsocket::SendResult::Sent ? 0 : 1;
}
