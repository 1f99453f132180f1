/*
 * Keeps each site's lifecycle as a record, named after the site database, in the records database,
 * and makes or deletes the site databases themselves. Each method is an asynchronous engine
 * request whose status becomes an EngineResult: no answer becomes an unreachable fault, and an
 * unexpected status becomes a refusal carrying the status and the engine's reason. claim and
 * remove read the record, write a new one through write_record, start over on a 409, and only then
 * touch the site database, so the record changes before the database does. The callbacks of claim,
 * remove and write_record capture `this`, so the object must outlive them.
 */
#include "server/site_records.hpp"

#include <ctime>

#include "server/database_names.hpp"

namespace kelvane::sync {

namespace {

// Current UTC time to the second in ISO 8601 form with a trailing "Z". The text is 20 characters,
// well inside the buffer.
std::string now_text() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::unexpected<EngineFault> unreachable(const std::string& text) { return std::unexpected(EngineFault{true, text}); }

// Builds "<what>: <status> <reason>", taking the reason from the body's "reason" string when there
// is one and leaving it empty otherwise. A 500 with no body gives "read a site record: 500 ".
std::unexpected<EngineFault> refused(const std::string& what, const EngineAnswer& answer) {
    std::string reason = answer.body.is_object() && answer.body.contains("reason") && answer.body["reason"].is_string()
                             ? answer.body["reason"].get<std::string>()
                             : std::string();
    return std::unexpected(EngineFault{false, what + ": " + std::to_string(answer.status) + " " + reason});
}

// Only a state of "deleted" counts as deleted. A missing state, or any other value, reads as Live.
SiteState state_in(const Json& doc) {
    return doc.contains("state") && doc["state"] == "deleted" ? SiteState::Deleted : SiteState::Live;
}

}  // namespace

void SiteRecords::read(const Loop& loop, const std::string& database, std::function<void(EngineResult<Record>)> done) {
    engine_.request(loop, "GET", "/" + records_ + "/" + database, std::nullopt, [done](Result<EngineAnswer> answer) {
        if (!answer) return done(unreachable(answer.error()));
        // A 404 means there is no record, which is not a fault: the Record has no doc.
        if (answer->status == 404) return done(Record{});
        if (answer->status != 200 || !answer->body.is_object()) return done(refused("read a site record", *answer));
        done(Record{std::move(answer->body)});
    });
}

void SiteRecords::make_database(const Loop& loop, const std::string& database,
                                std::function<void(EngineResult<void>)> done) {
    // Making a database that already exists counts as success. This lets claim call it again for a
    // site whose record is already there.
    engine_.request(loop, "PUT", "/" + database, std::nullopt, [done](Result<EngineAnswer> answer) {
        if (!answer) return done(unreachable(answer.error()));
        // 412: it is there already.
        if (answer->status == 201 || answer->status == 202 || answer->status == 412) return done({});
        done(refused("make a database", *answer));
    });
}

void SiteRecords::delete_database(const Loop& loop, const std::string& database,
                                  std::function<void(EngineResult<void>)> done) {
    engine_.request(loop, "DELETE", "/" + database, std::nullopt, [done](Result<EngineAnswer> answer) {
        if (!answer) return done(unreachable(answer.error()));
        // A 404 counts as done, so deleting a database that is already gone succeeds, as a retried
        // remove needs.
        if (answer->status == 200 || answer->status == 202 || answer->status == 404) return done({});
        done(refused("delete a database", *answer));
    });
}

void SiteRecords::write_record(const Loop& loop, const std::string& database, const Json& doc, bool first_try,
                               std::function<void(EngineResult<unsigned>)> done) {
    engine_.request(loop, "PUT", "/" + records_ + "/" + database, doc,
                    [this, loop, database, doc, first_try, done](Result<EngineAnswer> answer) {
                        if (!answer) return done(unreachable(answer.error()));
                        // The records database is made on the first write to it.
                        if (answer->status == 404 && first_try)
                            return prepare(loop, [this, loop, database, doc, done](EngineResult<void> made) {
                                if (!made) return done(std::unexpected(made.error()));
                                // The retry passes first_try false, so a second 404 is refused
                                // instead of making the database again in a loop.
                                write_record(loop, database, doc, false, done);
                            });
                        // A 409 is returned as a value, not a fault, so the caller can read the
                        // record again and see what the other write left.
                        if (answer->status == 201 || answer->status == 202 || answer->status == 409)
                            return done(answer->status == 409 ? 409u : 201u);
                        done(refused("write a site record", *answer));
                    });
}

void SiteRecords::prepare(const Loop& loop, std::function<void(EngineResult<void>)> done) {
    make_database(loop, records_, std::move(done));
}

void SiteRecords::ensure_settings(const Loop& loop, const std::string& webid,
                                  std::function<void(EngineResult<void>)> done) {
    make_database(loop, settings_database(webid), std::move(done));
}

void SiteRecords::state(const Loop& loop, const std::string& webid, const std::string& site_id,
                        std::function<void(EngineResult<SiteState>)> done) {
    state_of_database(loop, webid, site_database(webid, site_id), std::move(done));
}

void SiteRecords::state_of_database(const Loop& loop, const std::string& webid, const std::string& database,
                                    std::function<void(EngineResult<SiteState>)> done) {
    read(loop, database, [done, webid](EngineResult<Record> record) {
        if (!record) return done(std::unexpected(record.error()));
        // A record owned by another WebID is reported as None, the same as no record, so that case
        // cannot be told apart from a missing site.
        if (!record->doc || !record->doc->contains("webid") || (*record->doc)["webid"] != webid)
            return done(SiteState::None);
        done(state_in(*record->doc));
    });
}

void SiteRecords::claim(const Loop& loop, const std::string& webid, const std::string& site_id,
                        std::function<void(EngineResult<Claim>)> done) {
    std::string database = site_database(webid, site_id);
    read(loop, database, [this, loop, webid, site_id, database, done](EngineResult<Record> record) {
        if (!record) return done(std::unexpected(record.error()));
        // Runs when a record exists. The database is made again in case an earlier claim wrote the
        // record but stopped before making it, and a 412 turns this into success otherwise.
        auto existing = [this, loop, database, done] {
            make_database(loop, database, [done](EngineResult<void> made) {
                if (!made) return done(std::unexpected(made.error()));
                done(Claim::Existed);
            });
        };
        if (record->doc) {
            // A tombstoned site is never revived: Deleted is answered without writing anything.
            if (state_in(*record->doc) == SiteState::Deleted) return done(Claim::Deleted);
            return existing();
        }
        // The record carries no revision, so the write conflicts with 409 if another record
        // appeared after the read.
        Json doc = {{"webid", webid}, {"siteId", site_id}, {"state", "live"}, {"createdAt", now_text()}};
        write_record(loop, database, doc, true,
                     [this, loop, webid, site_id, database, done](EngineResult<unsigned> written) {
                         if (!written) return done(std::unexpected(written.error()));
                         // Claimed at the same moment by another request of the account: look again.
                         if (*written == 409) return claim(loop, webid, site_id, done);
                         // The record is written before the database is made. A stop in between
                         // leaves a live record, and a later claim completes it through
                         // `existing`.
                         make_database(loop, database, [done](EngineResult<void> made) {
                             if (!made) return done(std::unexpected(made.error()));
                             done(Claim::Created);
                         });
                     });
    });
}

void SiteRecords::remove(const Loop& loop, const std::string& webid, const std::string& site_id,
                         std::function<void(EngineResult<void>)> done) {
    std::string database = site_database(webid, site_id);
    read(loop, database, [this, loop, webid, site_id, database, done](EngineResult<Record> record) {
        if (!record) return done(std::unexpected(record.error()));
        auto drop = [this, loop, database, done] { delete_database(loop, database, done); };
        // A retried deletion finds its tombstone and finishes the job.
        if (record->doc && state_in(*record->doc) == SiteState::Deleted) return drop();
        // An existing record is copied whole, with only its state and deletion time changed. When
        // there is no record, a fresh one is built, so the id is tombstoned even if it was never
        // claimed.
        Json doc = record->doc ? *record->doc : Json{{"webid", webid}, {"siteId", site_id}, {"createdAt", now_text()}};
        doc["state"] = "deleted";
        doc["deletedAt"] = now_text();
        write_record(loop, database, doc, true,
                     [this, loop, webid, site_id, drop, done](EngineResult<unsigned> written) {
                         if (!written) return done(std::unexpected(written.error()));
                         // On a conflict the whole removal starts over from a fresh read. If the
                         // other write was a tombstone, that read goes straight to drop.
                         if (*written == 409) return remove(loop, webid, site_id, done);
                         // The database is deleted only once the tombstone is stored. If the
                         // deletion fails, the tombstone stays, and a retried remove finishes the
                         // job.
                         drop();
                     });
    });
}

}  // namespace kelvane::sync
