#pragma once
// Which requests below /db/{dbName} reach the engine: those of the CouchDB
// replication protocol only. Paths are judged on their percent-decoded
// segments, as the engine will read them, so "%5Fdesign" is "_design".
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kelvane::sync {

struct DbTarget {
    std::string db;     // the raw first segment after /db/
    std::string rest;   // the raw path after it: "" or "/…"
    std::string query;  // without "?"
};

// "/db/{name}{rest}?{query}", or nothing when the target is not below /db/.
std::optional<DbTarget> split_db_target(std::string_view target);

enum class Refusal { BadRequest, Forbidden };
struct PathRefusal {
    Refusal kind;
    std::string reason;
};

// Nothing when the engine may be asked; else why not.
std::optional<PathRefusal> refuse_db_request(std::string_view method, const DbTarget& target);

}  // namespace kelvane::sync
