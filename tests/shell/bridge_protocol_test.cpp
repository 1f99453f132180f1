/*
 * Tests the message format between the page and the shell. parse_bridge_message turns page text
 * into either a BridgeCall, with id, cmd and args, or a finished reply string. scan_bridge_id
 * recovers an id from text the JSON parser will not take, and bridge_reply and bridge_event_script
 * write messages back to the page. Refusals are whole reply texts with ok false and an error, sent
 * under the call's id when one can be found, so the tests compare or parse those texts directly.
 * Text nested past kMaxJsonNesting is handled like any other text that is not JSON.
 */
#include <gtest/gtest.h>

#include "base/json_parse.hpp"
#include "shell/bridge_protocol.hpp"

using namespace kelvane;

TEST(BridgeProtocol, ReadsACallKeepingTheArgumentsInOrder) {
    // The result object lists z before a, and the re-serialised args keep that order, so parsing
    // preserves member order.
    auto parsed = parse_bridge_message(R"({"id":7,"cmd":"mcp_reply","args":{"requestId":"r","result":{"z":1,"a":2}}})");
    ASSERT_TRUE(std::holds_alternative<BridgeCall>(parsed));
    auto& call = std::get<BridgeCall>(parsed);
    EXPECT_EQ(call.id, 7);
    EXPECT_EQ(call.cmd, "mcp_reply");
    EXPECT_EQ(json_text(call.args), R"({"requestId":"r","result":{"z":1,"a":2}})");
    // A call without args gets an empty object.
    auto bare = std::get<BridgeCall>(parse_bridge_message(R"({"id":1,"cmd":"platform_kind"})"));
    EXPECT_EQ(json_text(bare.args), "{}");
}

TEST(BridgeProtocol, RefusesMalformedMessagesWithAReplyThePageCanMatch) {
    // Only the failures with no usable id answer with id null: a message that is not an object and
    // a string id. Once a numeric id is read, the reply carries it.
    const std::pair<const char*, const char*> cases[] = {
        {"[1]", R"({"id":null,"ok":false,"error":"bridge: the message is not a JSON object"})"},
        {R"({"id":"1","cmd":"greet"})",
         R"({"id":null,"ok":false,"error":"bridge: the message has no numeric \"id\""})"},
        {R"({"id":2,"cmd":""})",
         R"j({"id":2,"ok":false,"error":"bridge: the message has no command name (\"cmd\")"})j"},
        {R"({"id":3,"cmd":"greet","args":[1]})",
         R"({"id":3,"ok":false,"error":"bridge: \"args\" of greet is not an object"})"},
    };
    for (auto& [message, reply] : cases) {
        auto parsed = parse_bridge_message(message);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << message;
        EXPECT_EQ(std::get<std::string>(parsed), reply) << message;
    }
}

TEST(BridgeProtocol, ArgumentsNestedTooDeepAreNotJsonToTheBridge) {
    // Puts depth opening brackets and then depth closing ones under name, inside the two object
    // levels of the message and of args.
    auto message = [](int depth) {
        return R"({"id":9,"cmd":"greet","args":{"name":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
    };
    // At kMaxJsonNesting - 1 brackets plus the two outer objects the depth is kMaxJsonNesting + 1,
    // one past the cap. 100000 checks that the refusal holds far beyond it.
    for (int depth : {kMaxJsonNesting - 1, 100000}) {
        auto parsed = parse_bridge_message(message(depth));
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << depth;
        // Answered under the call's own id, so the page's promise settles.
        Json reply = Json::parse(std::get<std::string>(parsed));
        EXPECT_EQ(reply["id"], 9) << depth;
        EXPECT_EQ(reply["ok"], false);
        EXPECT_TRUE(reply["error"].get<std::string>().starts_with("bridge: the message is not JSON: "));
        EXPECT_NE(reply["error"].get<std::string>().find("nesting deeper than 512 levels"), std::string::npos)
            << reply["error"];
    }
    auto fits = parse_bridge_message(message(kMaxJsonNesting - 2));
    ASSERT_TRUE(std::holds_alternative<BridgeCall>(fits));
    // The serialised args are {"name": and } around the brackets: 9 fixed characters plus two for
    // each level.
    EXPECT_EQ(json_text(std::get<BridgeCall>(fits).args).size(), 9 + 2 * (kMaxJsonNesting - 2));
}

TEST(BridgeProtocol, TextThatIsNotJsonIsAnsweredUnderTheIdAShallowScanFinds) {
    // 600 levels is past the 512-level cap the errors report, so every message that embeds deep
    // fails to parse and is answered through the id scan.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // Each expected id is a Json value. Numbers, including negatives and 2.5, are taken as
    // written, and nullptr means the reply has id null.
    const std::pair<std::string, Json> cases[] = {
        // The id before or after a member nested past the cap, or inside a broken text.
        {R"({"id":9,"cmd":"greet","args":{"name":)" + deep + "}}", 9},
        {R"({"cmd":"greet","args":{"name":)" + deep + R"(},"id":10})", 10},
        {" \n{ \"id\" : 11 ,\"cmd\":\"greet\",\"args\":{\"name\":" + deep + "}}", 11},
        {R"({"id":12,"cmd":"greet","args":{"name":"x")", 12},
        {R"({"id":13,"cmd":"greet","args":nope})", 13},
        {R"({"id":2.5,"args":)" + deep + "}", 2.5},
        {R"({"id":-3,"args":)" + deep + "}", -3},
        // Strings that look like brackets, ids or quotes do not mislead the scan.
        {R"({"cmd":"]}\",\"id\":1,{[","args":)" + deep + R"(,"id":14})", 14},
        // The last "id" counts, as it would for the parser.
        {R"({"id":1,"id":15,"args":)" + deep + "}", 15},
        {R"({"id":1,"id":"x","args":)" + deep + "}", nullptr},
        // No id the page could have sent: it is answered with none.
        {"not json", nullptr},
        {"[{\"id\":1}," + deep + "]", nullptr},
        {R"({"cmd":"greet","args":)" + deep + "}", nullptr},
        {R"({"args":{"id":4,"x":)" + deep + "}}", nullptr},
        {R"({"id":"7","args":)" + deep + "}", nullptr},
        {R"({"id":[7],"args":)" + deep + "}", nullptr},
        {R"({"id":{"n":7},"args":)" + deep + "}", nullptr},
        {R"({"id":true,"args":)" + deep + "}", nullptr},
        {R"({"id":null,"args":)" + deep + "}", nullptr},
        {R"({"id":7x,"args":)" + deep + "}", nullptr},
        {R"({"id":07,"args":)" + deep + "}", nullptr},
        {R"({"id":1e999,"args":)" + deep + "}", nullptr},
        {R"({"args":)" + deep + R"(,"id":)", nullptr},
        {R"({"id":12)", nullptr},
        {R"({"id":12])", nullptr},
        {R"({"id)", nullptr},
        {R"({"i\"d":5,"args":)" + deep + "}", nullptr},
        {"{id:5}", nullptr},
        {"", nullptr},
    };
    // The parser, too, takes the last of two ids.
    auto twice = parse_bridge_message(R"({"id":1,"id":15,"cmd":"greet"})");
    // A valid message with two ids keeps the last one, and the scan cases above expect the same.
    ASSERT_TRUE(std::holds_alternative<BridgeCall>(twice));
    EXPECT_EQ(std::get<BridgeCall>(twice).id, 15);
    for (auto& [message, id] : cases) {
        auto parsed = parse_bridge_message(message);
        // substr keeps the failure output short for the very long messages.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << message.substr(0, 80);
        Json reply = Json::parse(std::get<std::string>(parsed));
        EXPECT_EQ(reply["id"], id) << message.substr(0, 80);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_TRUE(reply["error"].get<std::string>().starts_with("bridge: the message is not JSON: ")) << reply;
    }
}

TEST(BridgeProtocol, TheIdScanNeitherRecursesNorStopsShortOnHugeMessages) {
    // Ten million levels would overflow the stack of a scan that recursed.
    const std::size_t levels = 10'000'000;
    std::string deep =
        R"({"cmd":"greet","args":)" + std::string(levels, '[') + std::string(levels, ']') + R"(,"id":21})";
    // The id comes after twenty million brackets, so the scan has to walk all of them to reach it.
    EXPECT_EQ(scan_bridge_id(deep), Json(21));
    // A megabytes-long string member full of quotes and brackets before the id.
    std::string wide = R"({"cmd":"greet","args":{"name":")";
    // Each repeat adds an escaped quote and six bracket and comma characters, seven bytes in all.
    // That makes about seven megabytes inside one string, and the scan must honour escapes to find
    // where the string really ends.
    for (int i = 0; i < 1'000'000; ++i) wide += "\\\"]}{[,";
    // Spaces around the id, and the 1000 unclosed brackets after it, make the text both broken and
    // deeper than the cap.
    wide += R"("}, "id" : 22 ,"x":)" + std::string(1000, '[') + "}";
    EXPECT_EQ(scan_bridge_id(wide), Json(22));
    // parse_bridge_message reaches the same id for this text, so its reply carries 22.
    auto reply = Json::parse(std::get<std::string>(parse_bridge_message(wide)));
    EXPECT_EQ(reply["id"], 22);
}

TEST(BridgeProtocol, RepliesCarryTheAnswerTextVerbatim) {
    // A string answer appears as the value exactly as written, as JSON rather than as a quoted
    // string.
    EXPECT_EQ(bridge_reply(4, std::string(R"({"enabled":true,"port":7878})")),
              R"({"id":4,"ok":true,"value":{"enabled":true,"port":7878}})");
    // A failure's text becomes the error member, with ok false.
    EXPECT_EQ(bridge_reply(5, fail("decode a.png: invalid length 3")),
              R"({"id":5,"ok":false,"error":"decode a.png: invalid length 3"})");
}

TEST(BridgeProtocol, EventsReachTheRelayAsOneQuotedString) {
    // A payload that tries to close the string and run code stays data.
    std::string script = bridge_event_script("x\");alert(1);//", R"({"b":"');alert(2)//","a":1})");
    // rfind from position 0 acts as a starts-with check.
    EXPECT_EQ(script.rfind("__kelvaneRelay.dispatch(\"", 0), 0u);
    std::string argument = script.substr(std::string("__kelvaneRelay.dispatch(").size());
    // Strips the closing parenthesis and semicolon, leaving the one argument.
    argument.resize(argument.size() - 2);  // ");"
    // The argument is a JSON string literal whose content is itself JSON with event and payload
    // members, so it is decoded twice.
    Json detail = Json::parse(Json::parse(argument).get<std::string>());
    EXPECT_EQ(detail["event"], "x\");alert(1);//");
    // The payload keeps b before a through both layers.
    EXPECT_EQ(detail["payload"].dump(), R"({"b":"');alert(2)//","a":1})");
}
