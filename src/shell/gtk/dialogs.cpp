// File choosers and message boxes, answered through their "response" signals.
#include <gtk/gtk.h>

#include <memory>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/helpers.hpp"
#include "shell/gtk/signals.hpp"

namespace kelvane::gtk {

namespace {

using Done = std::function<void(Result<DialogAnswer>)>;

// Applies `default_path` in three ways. A directory becomes the current folder. Otherwise the
// parent folder is used if it exists. A save dialog also gets the file name as its suggested name,
// and an open dialog preselects the file if it exists. For example, a save of
// "/tmp/out/report.txt" opens in /tmp/out with "report.txt" filled in.
void start_at(GtkFileChooser* chooser, const DialogRequest& request) {
    if (request.default_path.empty()) return;
    std::filesystem::path path = request.default_path;
    std::error_code ec;
    // Filesystem errors go to `ec` and count as "not a directory", so a path that cannot be read
    // falls through to the parent-folder case.
    if (std::filesystem::is_directory(path, ec)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    if (request.kind == DialogRequest::Kind::Save) {
        if (path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else if (std::filesystem::exists(path, ec)) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

// Handles OpenFile, OpenFolder and Save. OpenFile keeps the default OPEN action and the "_Open"
// label, and the other two kinds change them. The native chooser is not a widget, so its one
// reference from gtk_file_chooser_native_new is dropped in the response handler.
void choose_files(GtkWindow* parent, const DialogRequest& request, Done done) {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "_Open";
    if (request.kind == DialogRequest::Kind::OpenFolder) {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        accept = "_Select";
    } else if (request.kind == DialogRequest::Kind::Save) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
    }
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request.title.c_str(), parent, action, accept, "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    // Only a save dialog asks before overwriting an existing file.
    if (request.kind == DialogRequest::Kind::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (auto& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, file_pattern_for(ext).c_str());
        // Each extension becomes one pattern on the same filter, so one named filter can match
        // several extensions.
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    start_at(chooser, request);

    // The closure's destroy notify deletes this holder, so `done` lives exactly as long as the
    // signal connection.
    struct State {
        Done done;
    };
    g_signal_connect_data(
        native, "response", to_callback(+[](GtkNativeDialog* dialog, gint response, State* state) {
            DialogAnswer answer;
            // Any response other than accept, including closing the dialog, gives an answer with
            // no paths. That answer is still a success.
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                for (GSList* f = files; f; f = f->next) answer.paths.emplace_back(static_cast<char*>(f->data));
                g_slist_free_full(files, g_free);
            }
            // `done` is moved out before the unref, so calling it no longer depends on State,
            // which is deleted once the dialog and its connection are gone.
            Done done = std::move(state->done);
            g_object_unref(dialog);
            done(std::move(answer));
        }),
        new State{std::move(done)}, [](gpointer state, GClosure*) { delete static_cast<State*>(state); },
        GConnectFlags(0));
    // The dialog is made modal before it is shown, so the parent window is blocked for the whole
    // time the chooser is open.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Builds a message box or a confirmation and answers it only through `agreed`, with no paths.
void ask(GtkWindow* parent, const DialogRequest& request, Done done) {
    bool confirm = request.kind == DialogRequest::Kind::Confirm;
    // The title is the main text when there is one, and the message then becomes the secondary
    // text. For example, title "Delete?" with message "It cannot be undone" shows both. An empty
    // title shows only the message.
    const std::string& primary = request.title.empty() ? request.message : request.title;
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", primary.c_str());
    if (!request.title.empty() && !request.message.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    // A confirmation gets Cancel and then OK. A message box gets OK alone. Empty labels fall back
    // to the stock mnemonics.
    if (confirm) {
        gtk_dialog_add_button(GTK_DIALOG(dialog),
                              request.cancel_label.empty() ? "_Cancel" : request.cancel_label.c_str(),
                              GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.empty() ? "_OK" : request.ok_label.c_str(),
                              GTK_RESPONSE_OK);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.empty() ? "_OK" : request.ok_label.c_str(),
                              GTK_RESPONSE_OK);
    }
    // Enter activates OK in both kinds of dialog.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    struct State {
        Done done;
        bool confirm;
    };
    g_signal_connect_data(
        dialog, "response", to_callback(+[](GtkDialog* d, gint response, State* state) {
            Done done = std::move(state->done);
            // A message box has one answer however it is dismissed.
            bool answer = !state->confirm || response == GTK_RESPONSE_OK;
            // The dialog is destroyed before `done` runs, so whatever `done` opens next does not
            // have this box above it.
            gtk_widget_destroy(GTK_WIDGET(d));
            done(DialogAnswer{.paths = {}, .agreed = answer});
        }),
        new State{std::move(done), confirm}, [](gpointer state, GClosure*) { delete static_cast<State*>(state); },
        GConnectFlags(0));
    gtk_widget_show_all(dialog);
}

}  // namespace

// Open and save kinds go to the file chooser. Message and confirm kinds go to the message dialog.
void GtkShell::dialog_impl(const DialogRequest& request, std::function<void(Result<DialogAnswer>)> done) {
    Window* main = find(kMainWindow);
    // Without a main window, the dialogs have no parent and are not modal to any window.
    GtkWindow* parent = main ? GTK_WINDOW(main->window) : nullptr;
    switch (request.kind) {
        case DialogRequest::Kind::OpenFile:
        case DialogRequest::Kind::OpenFolder:
        case DialogRequest::Kind::Save:
            return choose_files(parent, request, std::move(done));
        case DialogRequest::Kind::Message:
        case DialogRequest::Kind::Confirm:
            return ask(parent, request, std::move(done));
    }
}

}  // namespace kelvane::gtk
