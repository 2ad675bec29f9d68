/*
 * Turns an unset path prefix into an empty string, never null.
 */
#include "platform/installlayout.h"

#include <cstdlib>

namespace installlayout {

const char *pathPrefixFromEnvironment()
{
    const char *value = std::getenv(pathPrefixVariable);
    return value ? value : "";
}

} // namespace installlayout
