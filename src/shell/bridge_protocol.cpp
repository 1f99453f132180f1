#include "shell/bridge_protocol.hpp"

#include "base/json_parse.hpp"

namespace kelvane {

namespace {

std::string refusal(const Json& id, std::string text) { return bridge_reply(id, fail(std::move(text))); }

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<Json> scan_bridge_id(std::string_view text) {
    // One pass with a depth counter, never a tree: the text is the one the
    // parser refused, perhaps for its nesting, perhaps megabytes long.
    std::size_t i = 0, n = text.size();
    auto skip_space = [&] {
        while (i < n && json_space(text[i])) ++i;
    };
    skip_space();
    if (i >= n || text[i] != '{') return std::nullopt;
    ++i;
    std::optional<Json> found;
    for (;;) {
        skip_space();
        if (i >= n || text[i] != '"') return found;
        std::size_t key_start = ++i;
        while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
        if (i >= n) return found;
        std::string_view key = text.substr(key_start, i - key_start);
        ++i;
        skip_space();
        if (i >= n || text[i] != ':') return found;
        ++i;
        std::size_t value_start = i;
        std::size_t depth = 0;
        bool in_string = false;
        for (; i < n; ++i) {
            char c = text[i];
            if (in_string) {
                if (c == '\\') ++i;
                else if (c == '"') in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 0) break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        // A value cut off by the end of the text may be the start of a longer one.
        if (i >= n || (text[i] == ']' && depth == 0)) return found;
        if (key == "id") {
            // As the parser does, the last "id" counts; only a number is an id.
            std::string_view value = text.substr(value_start, i - value_start);
            while (!value.empty() && json_space(value.front())) value.remove_prefix(1);
            bool numeric = !value.empty() && (value.front() == '-' || (value.front() >= '0' && value.front() <= '9'));
            found.reset();
            if (numeric)
                if (auto parsed = parse_json(value); parsed && parsed->is_number()) found = std::move(*parsed);
        }
        if (text[i] == '}') return found;
        ++i;  // ','
    }
}

std::variant<BridgeCall, std::string> parse_bridge_message(std::string_view text) {
    auto parsed = parse_json(text);
    // The page waits on the id: answer it if the text still shows one.
    if (!parsed)
        return refusal(scan_bridge_id(text).value_or(nullptr), "bridge: the message is not JSON: " + parsed.error());
    Json& message = *parsed;
    if (!message.is_object()) return refusal(nullptr, "bridge: the message is not a JSON object");
    auto id = message.find("id");
    if (id == message.end() || !id->is_number()) return refusal(nullptr, "bridge: the message has no numeric \"id\"");
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return refusal(*id, "bridge: the message has no command name (\"cmd\")");
    auto args = message.find("args");
    if (args != message.end() && !args->is_object() && !args->is_null())
        return refusal(*id, "bridge: \"args\" of " + cmd->get<std::string>() + " is not an object");
    bool no_args = args == message.end() || args->is_null();
    // Parsed once here: a command's arguments can be megabytes (a site's files, an agent's answer).
    return BridgeCall{*id, cmd->get<std::string>(), no_args ? Json::object() : std::move(*args)};
}

std::string bridge_reply(const Json& id, const Result<std::string>& answer) {
    std::string out = "{\"id\":" + json_text(id);
    if (answer) {
        out += ",\"ok\":true,\"value\":";
        out += answer->empty() ? std::string_view("null") : std::string_view(*answer);
    } else {
        out += ",\"ok\":false,\"error\":" + json_text(Json(answer.error()));
    }
    return out + "}";
}

std::string bridge_event_script(std::string_view event, std::string_view payload_json) {
    std::string detail = "{\"event\":" + json_text(Json(event)) + ",\"payload\":" + std::string(payload_json) + "}";
    return "__kelvaneRelay.dispatch(" + json_text(Json(detail)) + ");";
}

std::string_view bridge_relay_script() {
    // Strings cross script worlds; objects do not, so every detail is JSON text.
    // Only the app's own page gets a relay, even if the view was led elsewhere.
    return R"JS((() => {
  if (location.protocol !== "app:" || location.host !== "kelvane") return;
  const channel = window.webkit.messageHandlers.kelvane;
  const send = (name, text) => document.dispatchEvent(new CustomEvent(name, { detail: text }));
  document.addEventListener("kelvane:invoke", (event) => {
    const text = event.detail;
    const failed = (error) => {
      let id = null;
      try { const sent = JSON.parse(text); if (typeof sent.id === "number") id = sent.id; } catch (_) {}
      send("kelvane:reply", JSON.stringify({ id, ok: false, error: String((error && error.message) || error) }));
    };
    if (typeof text !== "string") return failed("bridge: the invoke detail is not text");
    channel.postMessage(text).then((reply) => send("kelvane:reply", reply), failed);
  });
  Object.defineProperty(window, "__kelvaneRelay", {
    value: Object.freeze({ dispatch: (text) => send("kelvane:event", text) }),
  });
})();
)JS";
}

std::string bridge_settings_script(std::string_view settings_json, std::string_view window_label) {
    auto parsed = parse_json(settings_json);
    Json settings = parsed ? std::move(*parsed) : Json::object();
    Json window = {{"label", std::string(window_label)}};
    return "window.__KELVANE_SETTINGS__ = Object.freeze(" + json_text(settings) + ");\n" +
           "window.__KELVANE_WINDOW__ = Object.freeze(" + json_text(window) + ");";
}

}  // namespace kelvane
