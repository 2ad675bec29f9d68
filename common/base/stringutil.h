#pragma once

#include <string>
#include <vector>

namespace stringutil {

// Appends every non-empty part of text between delimiters to parts, in order;
// doubled, leading and trailing delimiters add nothing. Returns parts.
std::vector<std::string> &split(const std::string &text, char delimiter,
                                std::vector<std::string> &parts);

} // namespace stringutil
