/*
 * Parses JSON text into the ordered Json type and turns library exceptions into failures with the
 * library's tag removed. Both entry points first run a cheap bracket scan that refuses documents
 * nested past the limit, before the parser builds any value. The unique-members variant also hooks
 * the parser's event callback to track keys of outermost objects. It fails after parsing if a key
 * repeats, naming the first repeat.
 */
#include "base/json_parse.hpp"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace kelvane {

namespace {
// Drops the library's "[json.exception.parse_error.101] " tag.
std::string parser_message(const std::exception& e) {
    std::string text = e.what();
    if (text.starts_with('[')) {
        // "[json.exception.parse_error.101] parse error at ..." becomes "parse error at ...". Text
        // without a closing "] " is kept whole.
        auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

// Counts brackets outside strings before anything is built. Exact for any
// prefix the parser accepts, so the parser never goes deeper than this saw;
// what it says about text that is invalid earlier only changes the message.
std::optional<std::string> nested_too_deep(std::string_view text, int max_nesting) {
    int depth = 0;
    std::size_t line = 1, line_start = 0;
    bool in_string = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Escapes are skipped so that a backslash-quote does not end the string; brackets
            // inside strings are not counted.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_nesting)
                return "parse error at line " + std::to_string(line) + ", column " +
                       std::to_string(i + 1 - line_start) +
                       ": syntax error while parsing value - nesting deeper than " + std::to_string(max_nesting) +
                       " levels";
        } else if (c == ']' || c == '}') {
            // Depth can go negative on stray closers; the parser rejects such text on its own.
            --depth;
        } else if (c == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return std::nullopt;
}
}  // namespace

Result<Json> parse_json(std::string_view text, int max_nesting) {
    if (auto deep = nested_too_deep(text, max_nesting)) return fail(std::move(*deep));
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        return fail(parser_message(e));
    }
}

Result<Json> parse_json_unique_members(std::string_view text, int max_nesting) {
    if (auto deep = nested_too_deep(text, max_nesting)) return fail(std::move(*deep));
    int depth = 0;
    std::unordered_set<std::string> top_level;
    std::optional<std::string> duplicate;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                // Depth counts only objects, not arrays. Objects directly inside a top-level array
                // therefore also reach depth 1, and each has its keys checked separately.
                if (++depth == 1) top_level.clear();
                break;
            case Json::parse_event_t::object_end:
                --depth;
                break;
            case Json::parse_event_t::key:
                // Only the first duplicate is recorded. The callback always returns true, so
                // parsing continues and nothing is discarded.
                if (depth == 1 && !duplicate && !top_level.insert(parsed.get<std::string>()).second)
                    duplicate = parsed.get<std::string>();
                break;
            default:
                break;
        }
        return true;
    };
    try {
        Json value = Json::parse(text, watch);
        // Dumping the key as JSON quotes and escapes it in the message.
        if (duplicate) return fail("duplicate member " + Json(*duplicate).dump());
        return value;
    } catch (const Json::exception& e) {
        return fail(parser_message(e));
    }
}

}  // namespace kelvane
