#pragma once
// The text carried between the page and the host; no toolkit here.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kelvane {

inline constexpr std::string_view kBridgeWorld = "kelvane";
inline constexpr std::string_view kBridgeHandler = "kelvane";

struct BridgeCall {
    Json id;  // the page's number, echoed in the reply
    std::string cmd;
    Json args;  // the arguments object, member order kept (empty when the page sent none)
};

// A call, or the reply text refusing a malformed message. A message that is
// not JSON is still answered under its id when a shallow scan finds one.
std::variant<BridgeCall, std::string> parse_bridge_message(std::string_view text);

// The numeric "id" member of the top-level object, read in one linear pass
// without parsing the other members; none for text with no such member or
// that breaks off before the id's value ends.
std::optional<Json> scan_bridge_id(std::string_view text);

// {"id":..,"ok":true,"value":<answer>} or {"id":..,"ok":false,"error":".."}.
std::string bridge_reply(const Json& id, const Result<std::string>& answer);

// The script that hands an event to the relay (run in the bridge world).
std::string bridge_event_script(std::string_view event, std::string_view payload_json);

// Injected at document start of the top frame, in the bridge world.
std::string_view bridge_relay_script();

// Injected in the page's own world: the settings object and the window's label, frozen.
std::string bridge_settings_script(std::string_view settings_json, std::string_view window_label);

}  // namespace kelvane
