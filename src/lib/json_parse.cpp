/*
 * Parses JSON text into a value and reports a parse failure as the library's message without its
 * bracketed tag. The unique-members variant also watches parser events through a callback, to
 * catch a key that repeats in the outermost object.
 */
#include "lib/json_parse.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

namespace {
// Drops the library's "[json.exception.parse_error.101] " tag.
std::string parser_message(const std::exception& e) {
    std::string text = e.what();
    if (text.starts_with('[')) {
        auto close = text.find("] ");
        // For "[x.y] msg", close is 3, and erasing close + 2 = 5 characters leaves "msg"; a
        // leading '[' with no "] " after it leaves the text unchanged.
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}
}  // namespace

Result<Json> parse_json(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        return fail(parser_message(e));
    }
}

Result<Json> parse_json_unique_members(std::string_view text) {
    // One set of seen keys for each object currently open, innermost last, so its size is the
    // current object depth.
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
        case Json::parse_event_t::object_end: open_objects.pop_back(); break;
        case Json::parse_event_t::key:
            // A size of 1 means the key is in the top-level object; a failed insert marks a
            // repeat, and once a name is held later repeats don't replace it.
            if (open_objects.size() == 1 && !open_objects.back().insert(parsed.get<std::string>()).second &&
                !duplicate)
                duplicate = parsed.get<std::string>();
            break;
        default: break;
        }
        // Returning true keeps every value, so parsing goes on and the duplicate is reported only
        // after the whole text parsed; a syntax error throws first and wins.
        return true;
    };
    try {
        Json value = Json::parse(text, watch);
        // Dumping the name as JSON quotes and escapes it, e.g. duplicate member "a".
        if (duplicate) return fail("duplicate member " + Json(*duplicate).dump());
        return value;
    } catch (const Json::exception& e) {
        return fail(parser_message(e));
    }
}

}  // namespace kelvane
