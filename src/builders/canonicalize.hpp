#pragma once
// Builder source addresses as typed by users, and local folders, turned into
// the canonical address that is a builder's id.
#include <expected>
#include <string>
#include <string_view>

namespace kelvane::builders {

struct CanonicalizeError {
    std::string message;
};

template <class T>
using Canonical = std::expected<T, CanonicalizeError>;

struct CanonicalUrl {
    std::string canonical;     // "github:owner/repo"
    std::string owner;         // case as typed
    std::string repo;          // case as typed, without ".git"
    std::string typed;         // trimmed, "#" ref included: what the clone gets
    std::string service_host;  // names the install directory
};

struct OwnerRepo {
    std::string owner;
    std::string repo;
};

// ASCII letters, digits, ".", "_" and "-", and neither "." nor "..".
bool valid_segment(std::string_view segment);
Canonical<OwnerRepo> parse_owner_repo(std::string_view text);
// URL, "kind:" prefix and short forms. A ref after "#" may also hold "/",
// "+" and "@"; any other character fails with "invalid ref".
Canonical<CanonicalUrl> parse_builder_address(std::string_view address);
// "file://" and the percent-encoded absolute path, without trailing slashes.
Canonical<std::string> canonicalize_local_path(std::string_view path);

}  // namespace kelvane::builders
