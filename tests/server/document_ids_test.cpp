#include "server/document_ids.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace kelvane::sync;

namespace {

// "" passes; "400" or "403" is the refusal expected.
std::string verdict(const char* method, const char* target, const std::string& body) {
    auto refusal = refuse_written_ids(method, *split_db_target(target), body);
    if (!refusal) return "";
    return refusal->kind == Refusal::BadRequest ? "400" : "403";
}

TEST(DocumentIds, WritesCarryingEngineDocumentsAreRefusedWhereverTheIdSits) {
    struct Case {
        const char* method;
        const char* target;
        std::string body;
        const char* expected;
    };
    const Case cases[] = {
        // What a replicating store writes.
        {"POST", "/db/u-1/_bulk_docs", R"({"docs":[{"_id":"a","_rev":"1-x"},{"_id":"b"}],"new_edits":false})", ""},
        {"POST", "/db/u-1/_bulk_docs", R"({"docs":[]})", ""},
        {"PUT", "/db/u-1/_local/cp", R"({"_id":"_local/cp","last_seq":"3"})", ""},
        {"PUT", "/db/u-1/_local%2Fcp", R"({"_id":"_local/cp"})", ""},
        {"PUT", "/db/u-1/doc-1", R"({"_id":"doc-1","title":{"_id":"_design/x"}})", ""},
        {"PUT", "/db/u-1/a%2Fb", R"({"_id":"a/b"})", ""},
        {"PUT", "/db/u-1/doc-1", R"({"title":"no id"})", ""},
        {"POST", "/db/u-1", R"({"_id":"doc-2","_deleted":true})", ""},
        {"POST", "/db/u-1/_bulk_docs", R"({"docs":[{"_id":"_local/x"}]})", ""},
        // Design documents, however they are spelt.
        {"POST", "/db/u-1/_bulk_docs", R"({"docs":[{"_id":"a"},{"_id":"_design/x","validate_doc_update":"f"}]})",
         "403"},
        {"POST", "/db/u-1/_bulk_docs", R"({"new_edits":false,"docs":[{"_id":"_design/x","_rev":"1-a"}]})", "403"},
        {"POST", "/db/u-1/_bulk_docs", R"({"docs":[{"_id":"\u005fdesign/x"}]})", "403"},
        {"POST", "/db/u-1/_bulk_docs", R"({"docs":[{"\u005fid":"_design/x"}]})", "403"},
        {"POST", "/db/u-1/_bulk_docs", R"({"docs":[{"_id":"a"}],"docs":[{"_id":"_design/x"}]})", "403"},
        {"POST", "/db/u-1/_bulk_docs", R"({"docs":[{"_id":"a","_id":"_design/x"}]})", "403"},
        {"POST", "/db/u-1", R"({"_id":"_design/x"})", "403"},
        {"POST", "/db/u-1/", R"({"views":{},"_id":"_design/x"})", "403"},
        {"POST", "/db/u-1", R"({"_id":"_designx"})", "403"},
        {"POST", "/db/u-1", R"({"_id":"_security"})", "403"},
        {"PUT", "/db/u-1/doc-1", R"({"_id":"_design/x"})", "403"},
        {"PUT", "/db/u-1/doc-1", R"({"_id":"doc-2"})", "403"},
        {"PUT", "/db/u-1/_local/cp", R"({"_id":"_design/x"})", "403"},
        {"PUT", "/db/u-1/doc-1", R"({"_id":["_design/x"]})", "403"},
        {"POST", "/db/u-1/_bulk_docs", R"({"docs":[{"_id":{"a":1}}]})", "403"},
        // Bodies the engine would read some other way.
        {"POST", "/db/u-1/_bulk_docs", R"([{"_id":"_design/x"}])", "400"},
        {"POST", "/db/u-1/_bulk_docs", R"({"docs":[{"_id":"a"}]} trailing)", "400"},
        {"POST", "/db/u-1/_bulk_docs", R"({"docs":[{"_id":"a"})", "400"},
        {"PUT", "/db/u-1/doc-1", "", "400"},
        {"PUT", "/db/u-1/doc-1", R"("_design/x")", "400"},
        {"POST", "/db/u-1", std::string(600, '[') + std::string(600, ']'), "400"},
        {"POST", "/db/u-1", R"({"a":)" + std::string(600, '[') + std::string(600, ']') + "}", "400"},
        // Reads and attachments carry no document.
        {"POST", "/db/u-1/_revs_diff", R"({"_design/x":["1-a"]})", ""},
        {"POST", "/db/u-1/_bulk_get", R"({"docs":[{"id":"_design/x"}]})", ""},
        {"PUT", "/db/u-1/doc-1/photo.png", "\x89PNG not json", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(verdict(c.method, c.target, c.body), c.expected) << c.method << " " << c.target << " " << c.body;
}

TEST(DocumentIds, ALargeBulkBodyIsScannedInOnePass) {
    std::string body = R"({"docs":[)";
    for (int i = 0; i < 200'000; ++i) body += R"({"_id":"d)" + std::to_string(i) + R"(","v":[1,2,{"x":"y"}]},)";
    body += R"({"_id":"_design/last"}]})";
    EXPECT_EQ(verdict("POST", "/db/u-1/_bulk_docs", body), "403");
}

}  // namespace
