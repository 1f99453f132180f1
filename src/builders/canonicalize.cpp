#include "builders/canonicalize.hpp"

#include <algorithm>
#include <array>

#include "base/percent.hpp"
#include "base/white_space.hpp"

namespace kelvane::builders {

namespace {
struct HostKind {
    std::string_view kind;
    std::string_view service_host;
};
// Order matters: the prefix-less short form takes entry 0, so github must stay first. kind is
// compared with a "kind:" prefix and service_host with a URL host, each after lowercasing the
// typed side.
constexpr std::array<HostKind, 3> kHostKinds{{
    {"github", "github.com"},
    {"gitlab", "gitlab.com"},
    {"bitbucket", "bitbucket.org"},
}};

std::unexpected<CanonicalizeError> error(std::string message) {
    return std::unexpected(CanonicalizeError{std::move(message)});
}

// Only ASCII letters change. Other bytes, UTF-8 included, pass through, so a host with non-ASCII
// letters never matches a known one.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}
}  // namespace

// Only what git hosts allow in owner and repository names: the typed address
// reaches the clone program, and npx hands its arguments to a shell.
bool valid_segment(std::string_view segment) {
    // An empty segment passes all_of; parse_owner_repo rejects empty names before calling this.
    if (segment == "." || segment == "..") return false;
    return std::ranges::all_of(segment, name_character);
}

namespace {
// A branch, tag or commit after the "#", by the same reasoning.
bool valid_ref(std::string_view ref) {
    // An empty ref, as in "o/r#", passes. A second "#" fails, so "o/r#x#y" is "invalid ref".
    return std::ranges::all_of(ref, [](char c) { return name_character(c) || c == '/' || c == '+' || c == '@'; });
}

Canonical<CanonicalUrl> complete(const HostKind& kind, Canonical<OwnerRepo> names, std::string_view typed) {
    if (!names) return std::unexpected(names.error());
    if (auto hash = typed.find('#'); hash != std::string_view::npos && !valid_ref(typed.substr(hash + 1)))
        return error("invalid ref");
    return CanonicalUrl{std::string(kind.kind) + ":" + names->owner + "/" + names->repo, std::move(names->owner),
                        std::move(names->repo), std::string(typed), std::string(kind.service_host)};
}
}  // namespace

// Both loops repeat, slashes first: "o/r.git/" gives repo "r". A deeper path such as "o/r/x" gives
// repo "r/x", which fails as an invalid repo segment.
Canonical<OwnerRepo> parse_owner_repo(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    while (text.ends_with(".git")) text.remove_suffix(4);
    auto slash = text.find('/');
    std::string_view owner = text.substr(0, slash);
    std::string_view repo = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    // The checks run in this order, so "o" alone reports a missing repo before any character
    // check.
    if (owner.empty()) return error("missing owner");
    if (repo.empty()) return error("missing repo");
    if (!valid_segment(owner)) return error("invalid owner segment");
    if (!valid_segment(repo)) return error("invalid repo segment");
    return OwnerRepo{std::string(owner), std::string(repo)};
}

Canonical<CanonicalUrl> parse_builder_address(std::string_view address) {
    std::string_view typed = trim_white_space(address);
    if (typed.empty()) return error("empty url");
    // Only matching uses base; typed, ref included, is what the clone receives.
    std::string_view base = typed.substr(0, typed.find('#'));

    for (std::string_view scheme : {"https://", "http://"}) {
        if (!base.starts_with(scheme)) continue;
        std::string_view rest = base.substr(scheme.size());
        auto slash = rest.find('/');
        if (slash == std::string_view::npos) return error("malformed url");
        std::string_view host = rest.substr(0, slash);
        for (auto& kind : kHostKinds) {
            if (ascii_lower(host) != kind.service_host) continue;
            return complete(kind, parse_owner_repo(rest.substr(slash + 1)), typed);
        }
        // A recognized scheme with an unknown host fails at once; it never falls through to the
        // prefix or short forms.
        return error("unknown host: " + std::string(host));
    }

    auto colon = base.find(':');
    std::string_view prefix = base.substr(0, colon);
    // An "http…" prefix that is not a URL (say "https:/x") falls to the short form.
    if (colon != std::string_view::npos && !prefix.starts_with("http")) {
        for (auto& kind : kHostKinds) {
            // "GitLab:o/r" matches because only the prefix is lowercased; owner and repo keep
            // their case.
            if (ascii_lower(prefix) != kind.kind) continue;
            return complete(kind, parse_owner_repo(base.substr(colon + 1)), typed);
        }
        return error("unknown prefix: " + std::string(prefix));
    }

    // Reached with no colon or with an "http…" prefix: "o/r" becomes "github:o/r".
    auto names = parse_owner_repo(base);
    if (!names) return std::unexpected(names.error());
    // The typed text is the clone program's first argument after "degit": one
    // beginning with "-" would be read as an option. No service allows such owners.
    if (names->owner.starts_with('-')) return error("invalid owner segment");
    // Only this form needs the leading "-" check above, since the URL and prefix forms make typed
    // begin with a scheme or a kind name.
    return complete(kHostKinds[0], std::move(names), typed);
}

Canonical<std::string> canonicalize_local_path(std::string_view path) {
    // Trimming comes before slash stripping, so " /a/b/ " becomes "/a/b" and a lone "/" becomes
    // empty and fails as "empty path".
    path = trim_white_space(path);
    while (path.ends_with('/')) path.remove_suffix(1);
    if (path.empty()) return error("empty path");
    if (!path.starts_with('/')) return error("path must be absolute");
    return "file://" + percent_encode(path, false);
}

}  // namespace kelvane::builders
