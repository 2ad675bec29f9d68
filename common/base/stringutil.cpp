/*
 * Cuts a string at a delimiter character and appends the pieces to the caller's vector, which is
 * not cleared first.
 */
#include "base/stringutil.h"

namespace stringutil {

std::vector<std::string> &split(const std::string &text, char delimiter,
                                std::vector<std::string> &parts)
{
    std::string::size_type start = 0;
    while (start <= text.size()) {
        const auto end = text.find(delimiter, start);
        const auto stop = end == std::string::npos ? text.size() : end;
        // In "a,,b" the second round has start and stop at 2.
        if (stop > start)
            parts.push_back(text.substr(start, stop - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

} // namespace stringutil
