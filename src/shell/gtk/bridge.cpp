// The bridge of the main window: a named script world that sandboxed frames
// and preview windows cannot reach, a relay in it, and the command handler.
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/gtk/app_scheme.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/helpers.hpp"
#include "shell/gtk/signals.hpp"

namespace kelvane::gtk {

namespace {

// One page call awaiting its answer; touched only on the main thread.
class PendingReply {
public:
    // Takes its own references on the reply and the context, so the object can outlive the signal
    // handler that created it.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    // A reply dropped without an answer still settles the page's call, and it settles it as an
    // error.
    ~PendingReply() {
        if (!answered_) webkit_script_message_reply_return_error_message(reply_, "bridge: the host gave no answer");
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    // Only the first answer is sent; later ones are ignored. This covers a handler that answers
    // and then throws.
    void answer(const std::string& text) {
        if (answered_) return;
        answered_ = true;
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
        g_bytes_unref(bytes);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool answered_ = false;
};

// Runs now on the main thread, else queues it there.
void on_main(std::function<void()> work) {
    // With a null context this targets the default main context. It runs the work at once when
    // called on the thread that owns that context, and otherwise queues it.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The custom deleter sends the delete to the main thread, so the unanswered-error reply and the
// unrefs happen there.
std::shared_ptr<PendingReply> pending(WebKitScriptMessageReply* reply, JSCContext* context) {
    // The last copy of a reply may die on a worker thread.
    return {new PendingReply(reply, context), [](PendingReply* p) { on_main([p] { delete p; }); }};
}

bool from_app_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && is_app_page(uri);
}

// Each path ends in exactly one answer: a refusal built with bridge_reply, a parse refusal, or the
// result of `on_call`. `answer` is shared with `done`, so the reply stays pending for as long as
// the host holds `done`.
void handle_message(const decltype(ShellHooks::on_call)& on_call, const std::string& label, WebKitWebView* view,
                    JSCValue* message, std::shared_ptr<PendingReply> answer) {
    // The view's current URI is checked on every message, so a main window that has navigated away
    // from the app's page is refused. No id can be given because the message has not been parsed
    // yet.
    if (!from_app_page(view))
        return answer->answer(bridge_reply(nullptr, fail("bridge: refused for a page not of the app")));
    if (!jsc_value_is_string(message))
        return answer->answer(bridge_reply(nullptr, fail("bridge: the message is not text")));
    char* chars = jsc_value_to_string(message);
    std::string text = chars;
    g_free(chars);

    // The parser returns either a ready refusal text or a BridgeCall. The refusal is sent as it
    // is.
    auto parsed = parse_bridge_message(text);
    if (auto* refusal = std::get_if<std::string>(&parsed)) return answer->answer(*refusal);
    auto& call = std::get<BridgeCall>(parsed);
    // A refusal that comes after parsing carries the call's id, so the page can match it to its
    // pending call.
    if (!on_call) return answer->answer(bridge_reply(call.id, fail("bridge: the host takes no commands")));
    // The host may answer later and from another thread.
    auto done = [answer, id = call.id](Result<std::string> result) {
        // bridge_reply formats the answer on the caller's thread. Only the call to `answer` is
        // moved onto the main thread.
        on_main([answer, text = bridge_reply(id, result)] { answer->answer(text); });
    };
    // If `on_call` throws after it has already called `done`, the failure below is dropped,
    // because `answer` ignores a second answer.
    try {
        on_call(label, call.cmd, call.args, done);
    } catch (const std::exception& e) {
        done(fail("bridge: " + call.cmd + " failed: " + e.what()));
    }
}

}  // namespace

// Three steps happen here: a relay script is added to the named world, a settings script is added
// to the page's own world, and a message handler with reply is registered only in the named world.
// Because of that, only scripts in kBridgeWorld can post to it.
void GtkShell::install_bridge(Window* window) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window->view);
    std::string world(kBridgeWorld);
    std::string relay(bridge_relay_script());
    WebKitUserScript* script =
        webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // No world is given, so this script runs in the page's normal world with the settings and the
    // window's label.
    std::string settings = bridge_settings_script(hooks_.page_settings_json, window->options.label);
    script = webkit_user_script_new(settings.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    std::string handler(kBridgeHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), world.c_str());
    // The detail after "::" makes this connection receive messages only for this one handler name.
    std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content, signal.c_str(),
                     to_callback(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                     Window* self) -> gboolean {
                         // Returning TRUE tells WebKit that the reply is handled here. `window` is
                         // passed as user data without a destroy notify, so it must outlive its
                         // view's content manager.
                         handle_message(self->shell->hooks_.on_call, self->options.label, self->view, message,
                                        pending(reply, jsc_value_get_context(message)));
                         return TRUE;
                     }),
                     window);
}

}  // namespace kelvane::gtk
