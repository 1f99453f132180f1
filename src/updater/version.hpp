#pragma once
// Semantic versions: major.minor.patch, an optional pre-release (which sorts
// below the release) and build metadata (ignored).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
};

// Nothing when the text is not a semantic version ("v1.2.3", "1.2", "01.2.3").
std::optional<SemanticVersion> parse_version(std::string_view text);

// Precedence as semantic versioning orders it.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace kelvane
