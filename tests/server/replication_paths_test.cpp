/*
 * Tests the two steps that gate a replication request. split_db_target breaks a target under /db/
 * into database name, remaining path and query. refuse_db_request judges a method with a split
 * target and returns nothing to let it pass, or a Refusal whose kind tells a bad request from a
 * forbidden one. The second test runs every case through both, so each target in its table must
 * split.
 */
#include "server/replication_paths.hpp"

#include <gtest/gtest.h>

using namespace kelvane::sync;

namespace {

// The database name ends at the next slash, and the query is everything after "?" without the
// question mark.
TEST(ReplicationPaths, TargetsSplitIntoDatabaseRestAndQuery) {
    auto t = split_db_target("/db/u-abc/_changes?feed=longpoll&since=3");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->db, "u-abc");
    EXPECT_EQ(t->rest, "/_changes");
    EXPECT_EQ(t->query, "feed=longpoll&since=3");
    // A target that names only the database has an empty rest.
    auto root = split_db_target("/db/u-abc");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->rest, "");
    // Only the exact "/db/" prefix splits; "/dbx/" and other roots give no target.
    EXPECT_FALSE(split_db_target("/dbx/u-abc"));
    EXPECT_FALSE(split_db_target("/_all_dbs"));
}

TEST(ReplicationPaths, OnlyTheReplicationProtocolPasses) {
    struct Case {
        const char* method;
        const char* target;
        const char* refusal;  // nullptr: passes; "400" or "403" otherwise
    };
    // Percent-encoded names count as their decoded form: %5F and %5f both hide an underscore, so
    // "_design" stays forbidden, while %2F inside a _local id passes. Dot segments and empty
    // segments, encoded or not, are a bad request rather than forbidden.
    const Case cases[] = {
        // What a replicating store sends.
        {"GET", "/db/u-1/", nullptr},
        {"HEAD", "/db/u-1", nullptr},
        {"PUT", "/db/u-1/", nullptr},
        {"GET", "/db/u-1/_local/abc", nullptr},
        {"PUT", "/db/u-1/_local%2Fabc", nullptr},
        {"DELETE", "/db/u-1/_local/abc?rev=0-1", nullptr},
        {"GET", "/db/u-1/_changes?style=all_docs&since=0&limit=100", nullptr},
        {"GET", "/db/u-1/_changes?feed=longpoll&heartbeat=10000", nullptr},
        {"GET", "/db/u-1/_changes?feed=continuous", nullptr},
        {"POST", "/db/u-1/_changes?filter=_doc_ids", nullptr},
        {"POST", "/db/u-1/_revs_diff", nullptr},
        {"POST", "/db/u-1/_bulk_docs", nullptr},
        {"POST", "/db/u-1/_bulk_get?revs=true&attachments=true", nullptr},
        {"GET", "/db/u-1/_all_docs?include_docs=true", nullptr},
        {"POST", "/db/u-1/_all_docs", nullptr},
        {"GET", "/db/u-1/item-1?revs=true&open_revs=all", nullptr},
        {"PUT", "/db/u-1/item-1?new_edits=false", nullptr},
        {"DELETE", "/db/u-1/item-1?rev=1-a", nullptr},
        {"GET", "/db/u-1/item-1/photo.jpg", nullptr},
        {"PUT", "/db/u-1/item-1/photos/a%20b.jpg?rev=1-a", nullptr},
        // Everything else.
        {"DELETE", "/db/u-1", "403"},
        {"GET", "/db/u-1/_design/x", "403"},
        {"GET", "/db/u-1/%5Fdesign/x", "403"},
        {"GET", "/db/u-1/%5fdesign%2Fx", "403"},
        {"PUT", "/db/u-1/_security", "403"},
        {"POST", "/db/u-1/_find", "403"},
        {"POST", "/db/u-1/_purge", "403"},
        {"POST", "/db/u-1/_compact", "403"},
        {"GET", "/db/u-1/_changes?feed=eventsource", "403"},
        {"GET", "/db/u-1/_changes?filter=app/mine", "403"},
        {"GET", "/db/u-1/_changes?filter=_doc_ids&filter=app%2Fmine", "403"},
        {"GET", "/db/u-1/_changes?filter=_view&view=app/v", "403"},
        {"GET", "/db/u-1/_changes/x", "403"},
        {"PUT", "/db/u-1/_changes", "403"},
        {"GET", "/db/u-1/_bulk_docs", "403"},
        {"GET", "/db/u-1/_local", "403"},
        {"POST", "/db/u-1/_local/x", "403"},
        {"COPY", "/db/u-1/item-1", "403"},
        {"POST", "/db/u-1/item-1", "403"},
        {"PATCH", "/db/u-1/", "403"},
        {"GET", "/db/u-1/../u-2/", "400"},
        {"GET", "/db/u-1/%2E%2E/u-2", "400"},
        {"GET", "/db/u-1/./_design/x", "400"},
        {"GET", "/db/u-1//_design/x", "400"},
    };
    for (auto& c : cases) {
        auto target = split_db_target(c.target);
        // Every target in the table starts with /db/, so a failed split here means the table is
        // wrong, not that the request was refused.
        ASSERT_TRUE(target) << c.target;
        auto refusal = refuse_db_request(c.method, *target);
        // Maps the result to "passes", to "400" for BadRequest or to "403" for any other kind, so
        // cases compare as short text.
        std::string got = !refusal ? "passes" : refusal->kind == Refusal::BadRequest ? "400" : "403";
        EXPECT_EQ(got, c.refusal ? c.refusal : "passes") << c.method << " " << c.target;
    }
}

}  // namespace
