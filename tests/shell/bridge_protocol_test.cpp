#include <gtest/gtest.h>

#include "base/json_parse.hpp"
#include "shell/bridge_protocol.hpp"

using namespace kelvane;

TEST(BridgeProtocol, ReadsACallKeepingTheArgumentsInOrder) {
    auto parsed = parse_bridge_message(R"({"id":7,"cmd":"mcp_reply","args":{"requestId":"r","result":{"z":1,"a":2}}})");
    ASSERT_TRUE(std::holds_alternative<BridgeCall>(parsed));
    auto& call = std::get<BridgeCall>(parsed);
    EXPECT_EQ(call.id, 7);
    EXPECT_EQ(call.cmd, "mcp_reply");
    EXPECT_EQ(json_text(call.args), R"({"requestId":"r","result":{"z":1,"a":2}})");
    auto bare = std::get<BridgeCall>(parse_bridge_message(R"({"id":1,"cmd":"platform_kind"})"));
    EXPECT_EQ(json_text(bare.args), "{}");
}

TEST(BridgeProtocol, RefusesMalformedMessagesWithAReplyThePageCanMatch) {
    const std::pair<const char*, const char*> cases[] = {
        {"not json", R"({"id":null,"ok":false,"error":"bridge: the message is not JSON"})"},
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
    auto message = [](int depth) {
        return R"({"id":9,"cmd":"greet","args":{"name":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
    };
    for (int depth : {kMaxJsonNesting - 1, 100000}) {
        auto parsed = parse_bridge_message(message(depth));
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << depth;
        EXPECT_EQ(std::get<std::string>(parsed), R"({"id":null,"ok":false,"error":"bridge: the message is not JSON"})");
    }
    auto fits = parse_bridge_message(message(kMaxJsonNesting - 2));
    ASSERT_TRUE(std::holds_alternative<BridgeCall>(fits));
    EXPECT_EQ(json_text(std::get<BridgeCall>(fits).args).size(), 9 + 2 * (kMaxJsonNesting - 2));
}

TEST(BridgeProtocol, RepliesCarryTheAnswerTextVerbatim) {
    EXPECT_EQ(bridge_reply(4, std::string(R"({"enabled":true,"port":7878})")),
              R"({"id":4,"ok":true,"value":{"enabled":true,"port":7878}})");
    EXPECT_EQ(bridge_reply(5, fail("decode a.png: invalid length 3")),
              R"({"id":5,"ok":false,"error":"decode a.png: invalid length 3"})");
}

TEST(BridgeProtocol, EventsReachTheRelayAsOneQuotedString) {
    // A payload that tries to close the string and run code stays data.
    std::string script = bridge_event_script("x\");alert(1);//", R"({"b":"');alert(2)//","a":1})");
    EXPECT_EQ(script.rfind("__kelvaneRelay.dispatch(\"", 0), 0u);
    std::string argument = script.substr(std::string("__kelvaneRelay.dispatch(").size());
    argument.resize(argument.size() - 2);  // ");"
    Json detail = Json::parse(Json::parse(argument).get<std::string>());
    EXPECT_EQ(detail["event"], "x\");alert(1);//");
    EXPECT_EQ(detail["payload"].dump(), R"({"b":"');alert(2)//","a":1})");
}
