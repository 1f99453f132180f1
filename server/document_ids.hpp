#pragma once
// Which document ids a write may carry to the engine. Paths are judged in
// replication_paths; this looks inside the bodies of the writes it forwards
// (POST to a database, PUT of a document, _bulk_docs), where a `_design/`
// document would otherwise be stored and its code run by the engine.
#include <optional>
#include <string>
#include <string_view>

#include "server/replication_paths.hpp"

namespace kelvane::sync {

// Nothing when the body may reach the engine; else why not: Forbidden for an
// id that may not be written, BadRequest for a body that is no JSON object.
// One pass over the text, with no tree built, so any size costs linear time.
std::optional<RequestRefusal> refuse_written_ids(std::string_view method, const DbTarget& target,
                                                 std::string_view body);

}  // namespace kelvane::sync
