#include "server/document_ids.hpp"

#include <vector>

#include "base/json.hpp"
#include "base/json_parse.hpp"

namespace kelvane::sync {

namespace {

// Ids starting with "_" are the engine's own; of those only replication
// checkpoints (`_local/`) may be written by a client.
bool reserved(std::string_view id) { return id.starts_with('_') && !id.starts_with("_local/"); }

// Follows the events of one JSON text and notes the first `_id` member of a
// document that may not be written. A document is the top-level object, or
// with `bulk` each object directly inside the top-level "docs" array.
class IdScan : public nlohmann::json_sax<Json> {
public:
    IdScan(bool bulk, std::optional<std::string> path_id) : bulk_(bulk), path_id_(std::move(path_id)) {}

    std::optional<RequestRefusal> refusal;

    bool null() override { return value_is_not_an_id(); }
    bool boolean(bool) override { return value_is_not_an_id(); }
    bool number_integer(number_integer_t) override { return value_is_not_an_id(); }
    bool number_unsigned(number_unsigned_t) override { return value_is_not_an_id(); }
    bool number_float(number_float_t, const string_t&) override { return value_is_not_an_id(); }
    bool binary(binary_t&) override { return value_is_not_an_id(); }
    bool string(string_t& value) override {
        if (!top_level_seen_) return refuse("the body is not a JSON object", Refusal::BadRequest);
        if (!id_next_) return true;
        id_next_ = false;
        if (value.starts_with("_design")) return refuse("design documents may not be written");
        if (reserved(value)) return refuse("ids starting with _ are reserved, but for _local/");
        if (path_id_ && value != *path_id_) return refuse("the body's _id differs from the path");
        return true;
    }
    bool start_object(std::size_t) override {
        if (!top_level_seen_) top_level_seen_ = true;
        else if (!value_is_not_an_id()) return false;
        return deeper();
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        // The value of the top-level "docs" member comes right after its key.
        bool docs = bulk_ && depth_ == 1 && docs_next_;
        if (!value_is_not_an_id() || !deeper()) return false;
        in_docs_ = in_docs_ || docs;
        return true;
    }
    bool end_array() override {
        if (in_docs_ && depth_ == 2) in_docs_ = false;
        --depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) docs_next_ = bulk_ && name == "docs";
        id_next_ = document_level() && name == "_id";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return refuse("the body is not JSON", Refusal::BadRequest);
    }

private:
    // The engine builds the whole tree, so the usual nesting cap holds here too.
    bool deeper() {
        if (++depth_ <= kMaxJsonNesting) return true;
        return refuse("the body is nested too deeply", Refusal::BadRequest);
    }

    bool document_level() const { return bulk_ ? in_docs_ && depth_ == 3 : depth_ == 1; }

    // Any value but a string, where an id or the top-level object belongs.
    bool value_is_not_an_id() {
        if (!top_level_seen_) return refuse("the body is not a JSON object", Refusal::BadRequest);
        if (!id_next_) return true;
        return refuse("a document's _id must be a string");
    }
    bool refuse(std::string reason, Refusal kind = Refusal::Forbidden) {
        refusal = RequestRefusal{kind, std::move(reason)};
        return false;
    }

    bool bulk_;
    std::optional<std::string> path_id_;
    int depth_ = 0;
    bool top_level_seen_ = false;
    bool id_next_ = false;    // the next value is a document's `_id`
    bool docs_next_ = false;  // the next value is the top-level "docs"
    bool in_docs_ = false;    // inside the top-level "docs" array
};

}  // namespace

std::optional<RequestRefusal> refuse_written_ids(std::string_view method, const DbTarget& target,
                                                 std::string_view body) {
    auto segments = path_segments(target.rest);
    if (!segments) return std::nullopt;  // refused by its path already
    bool bulk = false;
    std::optional<std::string> path_id;
    if (method == "POST" && segments->empty()) {
    } else if (method == "POST" && segments->size() == 1 && segments->front() == "_bulk_docs") {
        bulk = true;
    } else if (method == "PUT" && segments->size() == 1) {
        path_id = segments->front();
    } else if (method == "PUT" && segments->size() == 2 && segments->front() == "_local") {
        path_id = "_local/" + (*segments)[1];
    } else {
        return std::nullopt;  // reads, deletions and attachments carry no document
    }
    IdScan ids(bulk, std::move(path_id));
    if (Json::sax_parse(body, &ids) && !ids.refusal) return std::nullopt;
    if (!ids.refusal) return RequestRefusal{Refusal::BadRequest, "the body is not JSON"};
    return std::move(*ids.refusal);
}

}  // namespace kelvane::sync
