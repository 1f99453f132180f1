#pragma once
// Unicode white space (the White_Space property) over UTF-8 text.
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// Removes white space at both ends.
std::string_view trim_white_space(std::string_view text);

// Words separated by runs of white space; none for blank text.
std::vector<std::string> split_white_space(std::string_view text);

}  // namespace kelvane
