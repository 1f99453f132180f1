#include "builders/canonicalize.hpp"

#include <array>

#include "lib/percent.hpp"
#include "lib/white_space.hpp"

namespace kelvane::builders {

namespace {
struct HostKind {
    std::string_view kind;
    std::string_view service_host;
};
constexpr std::array<HostKind, 3> kHostKinds{{
    {"github", "github.com"},
    {"gitlab", "gitlab.com"},
    {"bitbucket", "bitbucket.org"},
}};

std::unexpected<CanonicalizeError> error(std::string message) {
    return std::unexpected(CanonicalizeError{std::move(message)});
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

CanonicalUrl complete(const HostKind& kind, OwnerRepo names, std::string_view typed) {
    return {std::string(kind.kind) + ":" + names.owner + "/" + names.repo, std::move(names.owner),
            std::move(names.repo), std::string(typed), std::string(kind.service_host)};
}
}  // namespace

bool valid_segment(std::string_view segment) {
    if (segment == "." || segment == "..") return false;
    // NUL too: the system would cut the install path there.
    return segment.find_first_of(std::string_view(" \t\n\f\r/\\\0", 8)) == std::string_view::npos;
}

Canonical<OwnerRepo> parse_owner_repo(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    while (text.ends_with(".git")) text.remove_suffix(4);
    auto slash = text.find('/');
    std::string_view owner = text.substr(0, slash);
    std::string_view repo = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    if (owner.empty()) return error("missing owner");
    if (repo.empty()) return error("missing repo");
    if (!valid_segment(owner)) return error("invalid owner segment");
    if (!valid_segment(repo)) return error("invalid repo segment");
    return OwnerRepo{std::string(owner), std::string(repo)};
}

Canonical<CanonicalUrl> parse_builder_address(std::string_view address) {
    std::string_view typed = trim_white_space(address);
    if (typed.empty()) return error("empty url");
    std::string_view base = typed.substr(0, typed.find('#'));

    for (std::string_view scheme : {"https://", "http://"}) {
        if (!base.starts_with(scheme)) continue;
        std::string_view rest = base.substr(scheme.size());
        auto slash = rest.find('/');
        if (slash == std::string_view::npos) return error("malformed url");
        std::string_view host = rest.substr(0, slash);
        for (auto& kind : kHostKinds) {
            if (ascii_lower(host) != kind.service_host) continue;
            auto names = parse_owner_repo(rest.substr(slash + 1));
            if (!names) return std::unexpected(names.error());
            return complete(kind, std::move(*names), typed);
        }
        return error("unknown host: " + std::string(host));
    }

    auto colon = base.find(':');
    std::string_view prefix = base.substr(0, colon);
    // An "http…" prefix that is not a URL (say "https:/x") falls to the short form.
    if (colon != std::string_view::npos && !prefix.starts_with("http")) {
        for (auto& kind : kHostKinds) {
            if (ascii_lower(prefix) != kind.kind) continue;
            auto names = parse_owner_repo(base.substr(colon + 1));
            if (!names) return std::unexpected(names.error());
            return complete(kind, std::move(*names), typed);
        }
        return error("unknown prefix: " + std::string(prefix));
    }

    auto names = parse_owner_repo(base);
    if (!names) return std::unexpected(names.error());
    // The typed text is the clone program's first argument after "degit": one
    // beginning with "-" would be read as an option. No service allows such owners.
    if (names->owner.starts_with('-')) return error("invalid owner segment");
    return complete(kHostKinds[0], std::move(*names), typed);
}

Canonical<std::string> canonicalize_local_path(std::string_view path) {
    path = trim_white_space(path);
    while (path.ends_with('/')) path.remove_suffix(1);
    if (path.empty()) return error("empty path");
    if (!path.starts_with('/')) return error("path must be absolute");
    return "file://" + percent_encode(path, false);
}

}  // namespace kelvane::builders
