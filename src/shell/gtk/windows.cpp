// Windows by label, each holding one web view.
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/helpers.hpp"
#include "shell/gtk/signals.hpp"

namespace kelvane::gtk {

namespace {

// Makes a window see-through. It uses an RGBA visual when the screen offers one, and an
// app-paintable window whose draw handler clears the surface. A CSS rule removes the theme's
// background, and the view's background is cleared too. The handler paints with the SOURCE
// operator so cleared pixels replace what was there rather than blend with it, and it returns
// FALSE so the view still draws on top.
void make_transparent(GtkWidget* window, WebKitWebView* view) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    // The unary plus turns the captureless lambda into a plain function pointer, which to_callback
    // then casts to a GCallback.
    g_signal_connect(window, "draw", to_callback(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                         cairo_set_source_rgba(cr, 0, 0, 0, 0);
                         cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                         cairo_paint(cr);
                         return FALSE;
                     }),
                     nullptr);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: transparent; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
}

// A file dropped on a page that does not take the drop makes WebKit navigate
// to it; with file_drop off the page alone decides what a drop does.
gboolean refuse_file_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    // Only navigation and new-window decisions are looked at; returning FALSE leaves every other
    // decision, such as a response, to the default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The file: prefix is matched without case; returning TRUE after ignore marks the decision as
    // taken.
    if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Only the window with the bridge shows the app: a page elsewhere that led
// its window or a frame to app: would run the app there. Redirects and new
// windows pass through here too.
gboolean refuse_app_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer label) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !is_app_scheme(uri)) return FALSE;
    std::cerr << "kelvane: window " << static_cast<const char*>(label) << " may not go to " << uri << "\n";
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

GtkShell::Window* GtkShell::find(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// A linear search over the windows; a null view, or a view that no window holds, has no bridge.
bool GtkShell::has_bridge(WebKitWebView* view) const {
    if (!view) return false;
    for (auto& [label, window] : windows_)
        if (window->view == view) return window->options.bridge;
    return false;
}

bool GtkShell::has_window_impl(std::string_view label) const { return find(label) != nullptr; }

void GtkShell::close_all() {
    std::vector<GtkWidget*> open;
    // The widgets are copied out first because each destroy runs that window's destroy handler,
    // which erases its entry from windows_ while the loop would still be iterating over it.
    for (auto& [label, window] : windows_) open.push_back(window->window);
    for (GtkWidget* w : open) gtk_widget_destroy(w);
}

WebKitWebView* GtkShell::new_view(const WindowOptions& options) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    // Only the variable's presence counts, whatever its value: it turns on the inspector and
    // echoes console messages to standard output.
    if (std::getenv("KELVANE_DEVTOOLS")) {
        webkit_settings_set_enable_developer_extras(settings, TRUE);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              options_.automation ? TRUE : FALSE, nullptr));
    // The view takes its own references to the settings and the content manager, so the ones from
    // the constructors are dropped here.
    g_object_unref(settings);
    g_object_unref(content);
    if (!options.file_drop) g_signal_connect(view, "decide-policy", G_CALLBACK(refuse_file_navigation), nullptr);
    if (!options.bridge)
        g_signal_connect_data(
            view, "decide-policy", G_CALLBACK(refuse_app_navigation), g_strdup(options.label.c_str()),
            [](gpointer label, GClosure*) { g_free(label); }, GConnectFlags(0));
    return view;
}

GtkShell::Window* GtkShell::add_window(const WindowOptions& options, WebKitWebView* view) {
    auto owned = std::make_unique<Window>(Window{this, options, gtk_window_new(GTK_WINDOW_TOPLEVEL), view});
    Window* w = owned.get();
    // The Window goes into windows_ before any signal is connected. Shell::create_window has
    // already refused a duplicate label, so this does not replace an open window.
    windows_[options.label] = std::move(owned);

    GtkWindow* window = GTK_WINDOW(w->window);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    gtk_window_set_decorated(window, options.decorations ? TRUE : FALSE);
    if (options.transparent) make_transparent(w->window, view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // A page that closes its own window emits close on the view, which destroys the toplevel; the
    // swapped connection passes the window as the first argument.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    g_signal_connect(view, "web-process-terminated",
                     to_callback(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, Window* self) {
                         std::cerr << "kelvane: the page of window " << self->options.label << " ended ("
                                   << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory")
                                   << "); reloading\n";
                         // Any reason other than a crash is reported as out of memory; in every
                         // case the view then reloads its page.
                         webkit_web_view_reload(v);
                     }),
                     w);
    g_signal_connect(window, "destroy", to_callback(+[](GtkWidget*, Window* self) {
                         // Handlers on the view's content manager that were connected with this
                         // Window as data are removed first. The erase then frees the Window, so
                         // self must not be used after it.
                         g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(self->view),
                                                              self);
                         self->shell->windows_.erase(self->options.label);
                     }),
                     w);

    if (options.bridge) install_bridge(w);
    // Attaching the window to the application keeps the application running while the window is
    // open.
    gtk_window_set_application(window, app_);
    if (!options.url.empty()) webkit_web_view_load_uri(view, options.url.c_str());
    gtk_widget_show_all(w->window);
    return w;
}

Result<void> GtkShell::create_window_impl(const WindowOptions& options) {
    if (!context_) return fail("windows can be opened only once the application has started");
    add_window(options, new_view(options));
    return {};
}

Result<void> GtkShell::eval_impl(std::string_view label, std::string_view script) {
    Window* w = find(label);
    std::string text(script);
    // No callback is given, so the script's result and any error it raises are discarded.
    webkit_web_view_evaluate_javascript(w->view, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

Result<void> GtkShell::focus_impl(std::string_view label) {
    Window* w = find(label);
    gtk_window_present(GTK_WINDOW(w->window));
    return {};
}

Result<void> GtkShell::window_control_impl(std::string_view label, WindowControl control) {
    Window* w = find(label);
    GtkWindow* window = GTK_WINDOW(w->window);
    switch (control) {
        case WindowControl::Close:
            // Closing goes through delete-event, as a click on the close button would, rather than
            // destroying the window directly.
            gtk_window_close(window);
            break;
        case WindowControl::Minimize:
            gtk_window_iconify(window);
            break;
        case WindowControl::ToggleMaximize:
            if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
            else gtk_window_maximize(window);
            break;
        case WindowControl::StartDrag: {
            GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w->window));
            gint x = 0, y = 0;
            // The move starts at the pointer's current position on screen, as if by the primary
            // button, at the time of the event being handled.
            gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
            gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
            break;
        }
    }
    return {};
}

}  // namespace kelvane::gtk
