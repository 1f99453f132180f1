/*
 * Tests the JSON parser's nesting cap, its error texts and the member index kept for large
 * objects. The nesting cases build documents at and just past kMaxJsonNesting and expect the exact
 * line and column where both parse_json and parse_json_unique_members stop. The wide-object tests
 * check member order, lookups, duplicates and serialisation at hundreds of thousands of members. A
 * random sequence of edits is compared, step by step, with a plain vector model.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/json_parse.hpp"

using namespace kelvane;

namespace {

// arrays(3) is "[[[]]]": depth brackets each way.
std::string arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// objects(2) is {"a":{"a":1}}; each level adds five characters before its value, which is why one
// object too many fails at column 5 * cap + 1.
std::string objects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"a":)";
    return text + "1" + std::string(depth, '}');
}

// Builds the parser's message for nesting past cap at a 1-based line and column.
std::string too_deep(int line, int column, int cap = kMaxJsonNesting) {
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": syntax error while parsing value - nesting deeper than " + std::to_string(cap) + " levels";
}

TEST(JsonNesting, DocumentsUpToTheCapParseAndDeeperOnesAreRefusedWithTheParsersText) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // empty: parses
    };
    const Case cases[] = {
        {"arrays at the cap", arrays(kMaxJsonNesting), ""},
        {"objects at the cap", objects(kMaxJsonNesting), ""},
        {"one array more", arrays(kMaxJsonNesting + 1), too_deep(1, kMaxJsonNesting + 1)},
        {"one object more", objects(kMaxJsonNesting + 1), too_deep(1, 5 * kMaxJsonNesting + 1)},
        {"100,000 arrays", arrays(100000), too_deep(1, kMaxJsonNesting + 1)},
        {"100,000 unclosed arrays", std::string(100000, '['), too_deep(1, kMaxJsonNesting + 1)},
        {"counted on its line", "{\"x\":\n" + std::string(kMaxJsonNesting, '['), too_deep(2, kMaxJsonNesting)},
        // Brackets inside strings, escaped quotes included, are text.
        {"brackets in a string", "[\"" + std::string(100000, '[') + "\\\"" + std::string(100000, '{') + "\"]", ""},
        {"brackets in a key", "{\"" + std::string(1000, '{') + "\":" + arrays(kMaxJsonNesting - 1) + "}", ""},
        {"after a string with a backslash", "[\"\\\\\"," + arrays(kMaxJsonNesting) + "]",
         too_deep(1, 6 + kMaxJsonNesting)},
        // Levels that close again do not add up.
        {"siblings", "[" + arrays(kMaxJsonNesting - 1) + "," + arrays(kMaxJsonNesting - 1) + "]", ""},
    };
    for (auto& c : cases) {
        // Both parsers share the cap and the message.
        for (auto parse : {parse_json, parse_json_unique_members}) {
            auto parsed = parse(c.text, kMaxJsonNesting);
            if (c.error.empty()) {
                EXPECT_TRUE(parsed) << c.what << ": " << parsed.error();
            } else {
                ASSERT_FALSE(parsed) << c.what;
                EXPECT_EQ(parsed.error(), c.error) << c.what;
            }
        }
    }
}

TEST(JsonNesting, ACallerMayAskForLessAndOtherFaultsKeepTheirText) {
    // A caller's lower cap is both enforced and named in the message.
    EXPECT_TRUE(parse_json(arrays(128), 128));
    auto deeper = parse_json(arrays(129), 128);
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error(), too_deep(1, 129, 128));

    auto broken = parse_json("[1,]");
    ASSERT_FALSE(broken);
    // Other syntax errors keep the parser's own wording, checked only by its prefix.
    EXPECT_TRUE(broken.error().starts_with("parse error at line 1, column 4: syntax error while parsing value"))
        << broken.error();
}

// A body of ~4 MiB with ~380,000 members, in an order that is not sorted.
std::string wide_object(std::size_t members, std::vector<std::string>& keys) {
    // Keys are "k" plus i * 7919 mod members. Since 7919 is prime and divides neither 380,000 nor
    // 100,000, each index from 0 to members - 1 appears once in scrambled order; the second key is
    // k7919.
    std::string text = "{";
    for (std::size_t i = 0; i < members; ++i) {
        keys.push_back("k" + std::to_string((i * 7919) % members));
        if (i) text += ',';
        text += '"' + keys.back() + "\":" + std::to_string(i % 10);
    }
    return text + "}";
}

TEST(JsonWideObjects, KeepMemberOrderAndFindEveryMember) {
    std::vector<std::string> keys;
    std::string text = wide_object(380000, keys);
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_EQ(parsed->size(), keys.size());
    std::size_t i = 0;
    for (auto& [key, value] : parsed->items()) {
        ASSERT_EQ(key, keys[i]) << i;
        ASSERT_EQ(value, i % 10) << key;
        ++i;
    }
    // Looks up every 997th key to exercise the index apart from iteration; k380000 is one past the
    // range.
    for (std::size_t j = 0; j < keys.size(); j += 997) EXPECT_EQ(parsed->at(keys[j]), j % 10) << keys[j];
    EXPECT_FALSE(parsed->contains("k380000"));
    EXPECT_EQ(parsed->dump(), text) << "serialised again in the order it came";
}

TEST(JsonWideObjects, ARepeatedMemberKeepsItsFirstPlaceAndItsLastValue) {
    std::vector<std::string> keys;
    std::string text = wide_object(100000, keys);
    // Turns the closing brace into a comma so a repeat of keys[5] and of the last key can be
    // appended.
    text.back() = ',';
    text += "\"" + keys[5] + "\":\"again\",\"" + keys[99999] + "\":\"last\"}";
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed) << parsed.error();
    // Repeats add no members: the size stays 100,000, and keys[5] keeps its place but holds the
    // later value.
    EXPECT_EQ(parsed->size(), 100000u);
    auto fifth = std::next(parsed->begin(), 5);
    EXPECT_EQ(fifth.key(), keys[5]);
    EXPECT_EQ(fifth.value(), "again");
    EXPECT_EQ(parsed->at(keys[99999]), "last");

    // The unique-members parser refuses the same text and names the first repeated key.
    auto unique = parse_json_unique_members(text);
    ASSERT_FALSE(unique);
    EXPECT_EQ(unique.error(), "duplicate member \"" + keys[5] + "\"");
    auto nested = parse_json_unique_members("{\"outer\":" + text + "}");
    EXPECT_TRUE(nested) << "only the top level is checked";
}

TEST(JsonWideObjects, EditsKeepLookupsRightOnEitherSideOfTheIndex) {
    // Random edits of one object, checked after each against a plain list.
    std::mt19937 random(7);
    Json object = Json::object();
    std::vector<std::pair<std::string, int>> model;
    auto model_find = [&](const std::string& key) {
        return std::find_if(model.begin(), model.end(), [&](auto& m) { return m.first == key; });
    };
    // The fixed seed makes every run take the same edits, so a failing step number reproduces.
    // Sixty keys over 6000 steps make overwrites, erases of absent keys and erases by position all
    // frequent: half the steps set a key, a quarter erase by key and a quarter erase by position.
    for (int step = 0; step < 6000; ++step) {
        std::string key = "m" + std::to_string(random() % 60);
        switch (random() % 4) {
            case 0:
            case 1:
                object[key] = step;
                if (auto it = model_find(key); it != model.end()) it->second = step;
                else model.emplace_back(key, step);
                break;
            case 2:
                // Erasing by key returns the count removed, 1 or 0.
                EXPECT_EQ(object.erase(key), model_find(key) != model.end() ? 1u : 0u);
                if (auto it = model_find(key); it != model.end()) model.erase(it);
                break;
            default:
                if (object.empty()) break;
                auto at = random() % object.size();
                // Removes the same index from the model, so order and lookups are checked after
                // removals from the middle.
                object.erase(std::next(object.begin(), static_cast<long>(at)));
                model.erase(std::next(model.begin(), static_cast<long>(at)));
                break;
        }
        ASSERT_EQ(object.size(), model.size()) << step;
        std::size_t i = 0;
        for (auto& [k, v] : object.items()) {
            ASSERT_EQ(k, model[i].first) << step;
            ASSERT_EQ(v, model[i].second) << step;
            ++i;
        }
        for (int probe = 0; probe < 60; ++probe) {
            std::string k = "m" + std::to_string(probe);
            ASSERT_EQ(object.contains(k), model_find(k) != model.end()) << step << " " << k;
        }
    }
    // Copies, moves and clearing carry the index along or drop it.
    Json copy = object;
    // Lookups through the moved-to object must still find every key, and after clear a new member
    // is the only one serialised.
    Json moved = std::move(copy);
    for (auto& [k, v] : model) EXPECT_EQ(moved.at(k), v);
    moved.clear();
    moved["m1"] = 1;
    EXPECT_EQ(moved.dump(), R"({"m1":1})");
}

}  // namespace
