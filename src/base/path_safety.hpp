#pragma once
// Checks that keep paths taken from outside input inside their folder.
#include <filesystem>
#include <string_view>

namespace kelvane {

// A "/"-separated relative path that cannot climb: not starting at the root,
// no ".." segment. Empty and "." segments are allowed. A NUL byte is refused
// too, since the system would cut the path there.
bool is_safe_relative_path(std::string_view path);

// Whether `inner` is `outer` or lies below it, compared component by component
// after "." and ".." are resolved lexically (links are not followed).
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Whether `path`, with every existing link followed, stays within `root`'s
// real location. False when either cannot be resolved.
bool resolves_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace kelvane
