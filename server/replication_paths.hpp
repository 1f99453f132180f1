#pragma once
// Which requests below /db/{dbName} reach the engine: those of the CouchDB
// replication protocol only. Paths are judged on their percent-decoded
// segments, as the engine will read them, so "%5Fdesign" is "_design".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kelvane::sync {

struct DbTarget {
    std::string db;     // the raw first segment after /db/
    std::string rest;   // the raw path after it: "" or "/…"
    std::string query;  // without "?"
};

// "/db/{name}{rest}?{query}", or nothing when the target is not below /db/.
std::optional<DbTarget> split_db_target(std::string_view target);

// The percent-decoded segments of a path below a database ("" or "/…");
// nothing when a segment is empty or a dot segment, which the engine could
// read as another place than the one judged here.
std::optional<std::vector<std::string>> path_segments(std::string_view rest);

enum class Refusal { BadRequest, Forbidden };
struct RequestRefusal {
    Refusal kind;
    std::string reason;
};

// Nothing when the engine may be asked; else why not.
std::optional<RequestRefusal> refuse_db_request(std::string_view method, const DbTarget& target);

}  // namespace kelvane::sync
