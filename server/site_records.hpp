#pragma once
// Where the engine keeps the site lifecycle: one record per site in the
// records database, its id the site database's name, holding the owning
// WebID, the site id and the state. A deleted site keeps its record as a
// tombstone for good, so that its id is never live again.
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "server/engine.hpp"

namespace kelvane::sync {

enum class SiteState { None, Live, Deleted };
enum class Claim { Created, Existed, Deleted };

// Why the engine could not be used: `unreachable` when it did not answer.
struct EngineFault {
    bool unreachable = false;
    std::string text;
};

template <class T>
using EngineResult = std::expected<T, EngineFault>;

class SiteRecords {
public:
    SiteRecords(Engine& engine, std::string records_database)
        : engine_(engine), records_(std::move(records_database)) {}

    const std::string& database() const { return records_; }

    using Loop = boost::asio::any_io_executor;
    // Makes the records database when it is missing.
    void prepare(const Loop& loop, std::function<void(EngineResult<void>)> done);
    // The account's settings database, made when missing.
    void ensure_settings(const Loop& loop, const std::string& webid, std::function<void(EngineResult<void>)> done);
    void state(const Loop& loop, const std::string& webid, const std::string& site_id,
               std::function<void(EngineResult<SiteState>)> done);
    // Makes the site (record and database) unless it exists or was deleted.
    void claim(const Loop& loop, const std::string& webid, const std::string& site_id,
               std::function<void(EngineResult<Claim>)> done);
    // Leaves the tombstone first, then deletes the database.
    void remove(const Loop& loop, const std::string& webid, const std::string& site_id,
                std::function<void(EngineResult<void>)> done);
    // The state of the site whose database is `database`, for `webid`; None
    // also when it is another account's.
    void state_of_database(const Loop& loop, const std::string& webid, const std::string& database,
                           std::function<void(EngineResult<SiteState>)> done);

private:
    struct Record {
        std::optional<Json> doc;  // none: no record
    };
    void read(const Loop& loop, const std::string& database, std::function<void(EngineResult<Record>)> done);
    // 201 when written, 409 on a conflicting revision.
    void write_record(const Loop& loop, const std::string& database, const Json& doc, bool first_try,
                      std::function<void(EngineResult<unsigned>)> done);
    void make_database(const Loop& loop, const std::string& database, std::function<void(EngineResult<void>)> done);
    void delete_database(const Loop& loop, const std::string& database, std::function<void(EngineResult<void>)> done);

    Engine& engine_;
    std::string records_;
};

}  // namespace kelvane::sync
