#pragma once
#include <string_view>

namespace kelvane {

// The content type of a file by its extension: the text after the last "."
// (the whole path when there is none), ASCII letters compared without case.
std::string_view content_type_for(std::string_view rel_path);

}  // namespace kelvane
