/*
 * Turns the update feed's JSON into the release this build should install, if there is one.
 * fetch_feed downloads the text through fetch_text with a size cap and a shorter deadline, then
 * hands it to read_feed. read_feed parses the JSON and compares the offered version with the
 * running one, and only then looks up this platform's entry and checks its url and Base64
 * signature. A platform that is not listed, or a version that is not newer, gives an empty
 * optional rather than a failure. A malformed field fails with a text that names that field.
 */
#include "updater/feed.hpp"

#include <algorithm>
#include <chrono>

#include "base/base64.hpp"
#include "base/json_parse.hpp"
#include "updater/version.hpp"

namespace kelvane {

namespace {

// The feed is three levels deep; anything much deeper is not a feed.
constexpr int kFeedNesting = 8;
// Bodies above 1 MiB fail inside fetch_text, before any parsing.
constexpr std::size_t kMaxFeedBytes = 1024 * 1024;
// A feed is a few hundred bytes; one that takes longer than this is not coming.
constexpr std::chrono::seconds kFeedDeadline{60};

// An absent or null member reads as empty text, so a feed may leave out notes and pub_date; only a
// member of some other type fails.
Result<std::string> optional_text(const Json& object, std::string_view name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::string();
    if (!it->is_string()) return fail("The update feed's " + std::string(name) + " is not text.");
    return it->get<std::string>();
}

}  // namespace

// The key is chosen at compile time, and a build for any other processor stops with an error
// instead of asking for an archive that does not fit it.
std::string_view build_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
#error "no update platform key for this processor"
#endif
}

Result<std::optional<UpdateRelease>> read_feed(std::string_view text, std::string_view platform,
                                               std::string_view current) {
    auto parsed = parse_json(text, kFeedNesting);
    if (!parsed) return fail("The update feed is not JSON: " + parsed.error());
    const Json& feed = *parsed;
    if (!feed.is_object()) return fail("The update feed is not a JSON object.");
    auto version_it = feed.find("version");
    if (version_it == feed.end() || !version_it->is_string()) return fail("The update feed has no version.");
    auto version_text = version_it->get<std::string>();
    auto offered = parse_version(version_text);
    if (!offered) return fail("The update feed's version \"" + version_text + "\" is not a semantic version.");
    auto running = parse_version(current);
    if (!running) return fail("The running version \"" + std::string(current) + "\" is not a semantic version.");
    // An equal or older version offers nothing, and this returns before platforms is read, so such
    // a feed need not list any platforms.
    if (compare_versions(*offered, *running) <= 0) return std::optional<UpdateRelease>();

    auto platforms = feed.find("platforms");
    if (platforms == feed.end() || !platforms->is_object()) return fail("The update feed has no platforms.");
    auto entry = platforms->find(platform);
    // A feed without this platform offers no update instead of failing.
    if (entry == platforms->end()) return std::optional<UpdateRelease>();
    std::string where = "The update feed's entry for " + std::string(platform);
    if (!entry->is_object()) return fail(where + " is not an object.");
    auto url = entry->find("url");
    if (url == entry->end() || !url->is_string()) return fail(where + " has no url.");
    if (!update_url_allowed(url->get<std::string>()))
        return fail(where + " has a url that is not https (plain http only for 127.0.0.1, [::1] and localhost).");
    auto signature = entry->find("signature");
    if (signature == entry->end() || !signature->is_string()) return fail(where + " has no signature.");
    // The decoded bytes are the .minisig file's text, which parse_signature reads later.
    auto signature_text = base64_decode(signature->get<std::string>());
    if (!signature_text) return fail(where + " has a signature that is not Base64 text.");

    UpdateRelease release;
    release.version = std::move(version_text);
    auto notes = optional_text(feed, "notes");
    if (!notes) return fail(notes.error());
    release.notes = std::move(*notes);
    auto date = optional_text(feed, "pub_date");
    if (!date) return fail(date.error());
    release.date = std::move(*date);
    release.url = url->get<std::string>();
    release.signature = std::move(*signature_text);
    return std::optional<UpdateRelease>(std::move(release));
}

Result<std::optional<UpdateRelease>> fetch_feed(const std::string& endpoint, std::string_view platform,
                                                std::string_view current, const TransferLimits& limits) {
    auto feed_limits = limits;
    // The caller's deadline is used only when it is shorter: the default 1800 s becomes 60 s,
    // while a caller's 10 s stays 10 s.
    feed_limits.deadline = std::min(limits.deadline, kFeedDeadline);
    auto text = fetch_text(endpoint, "the update feed", kMaxFeedBytes, feed_limits);
    if (!text) return fail(text.error());
    return read_feed(*text, platform, current);
}

}  // namespace kelvane
