/*
 * Checks paths taken from outside input in three ways: a textual check of relative segments, a
 * lexical containment test, and a containment test after following links on disk. resolves_within
 * canonicalizes both paths and then applies is_within to the results.
 */
#include "base/path_safety.hpp"

#include <algorithm>

namespace kelvane {

bool is_safe_relative_path(std::string_view path) {
    if (path.starts_with('/') || path.find('\0') != std::string_view::npos) return false;
    for (std::size_t start = 0;;) {
        auto end = path.find('/', start);
        // Splits on "/", with the last segment running to the end. "a/../b" fails on its middle
        // segment, while "a/..b" passes.
        if (path.substr(start, end == std::string_view::npos ? end : end - start) == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool is_within(const std::filesystem::path& inner_given, const std::filesystem::path& outer_given) {
    // ".." must not count as a component that lies below.
    auto inner = inner_given.lexically_normal(), outer = outer_given.lexically_normal();
    // outer contains inner exactly when mismatch runs through all of outer: "/srv/www" against
    // "/srv/www/x" stops at outer's end.
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    // A trailing separator of `outer` shows up as an empty last component.
    return o == outer.end() || (std::next(o) == outer.end() && o->empty());
}

bool resolves_within(const std::filesystem::path& path, const std::filesystem::path& root) {
    std::error_code ec;
    auto real_root = std::filesystem::canonical(root, ec);
    if (ec) return false;
    // weakly_canonical accepts a path whose tail does not exist yet and resolves only the existing
    // prefix; root itself must exist.
    auto real = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    return is_within(real, real_root);
}

}  // namespace kelvane
