/*
 * Stands in for the platform shell in tests. Each *_impl override records its arguments in a
 * public member, or answers from one, instead of touching real windows or the system. Window
 * creation, scripts, focus, window controls, opened links, revealed paths and dialogs are recorded
 * without locking. Emitted events and main-thread work are the exceptions: they go through lock_
 * and changed_, so other threads may add them while the test waits. Tests read events with
 * wait_events, and they run queued main-thread work on their own thread with drain_main.
 */
#pragma once
// A Shell that records what the host asks of the toolkit.
#include <condition_variable>
#include <map>
#include <mutex>

#include "shell/shell.hpp"

namespace kelvane::testing {

struct EmittedEvent {
    std::string window, event, payload;
};

class FakeShell : public Shell {
public:
    std::map<std::string, WindowOptions, std::less<>> windows;
    std::vector<std::pair<std::string, std::string>> scripts;  // window, script
    std::vector<std::string> focused;
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, WindowControl>> controls;
    // app_data_dir_impl answers this path as it stands, so by default the data folder points where
    // nothing exists.
    std::filesystem::path data_dir = "/nonexistent";
    std::string fail_create;  // when set, create_window fails with it

    std::vector<std::filesystem::path> revealed;
    std::vector<DialogRequest> dialogs;
    DialogAnswer dialog_answer;  // what every dialog answers

    // Waits until `count` events were emitted; answers what was emitted.
    std::vector<EmittedEvent> wait_events(std::size_t count) {
        std::unique_lock g(lock_);
        // The wait gives up after 10 seconds and answers whatever arrived, so callers must check
        // the size themselves. A count of 0 returns at once with the events so far, which tests
        // use to see that nothing more was emitted.
        changed_.wait_for(g, std::chrono::seconds(10), [&] { return events_.size() >= count; });
        return events_;
    }
    // Runs what other threads queued for the main thread.
    void drain_main(std::size_t at_least = 0) {
        std::vector<std::function<void()>> work;
        {
            std::unique_lock g(lock_);
            // Only the closures queued so far are taken, and they are swapped out under the lock.
            // Work queued while they run stays for the next drain_main call.
            changed_.wait_for(g, std::chrono::seconds(10), [&] { return main_queue_.size() >= at_least; });
            work.swap(main_queue_);
        }
        // The closures run after the lock is released. std::mutex is not recursive, so work that
        // emits an event or queues more work would otherwise block forever on lock_.
        for (auto& w : work) w();
    }

protected:
    int run_impl(int, char**, ShellHooks) override { return 0; }
    bool has_window_impl(std::string_view label) const override { return windows.contains(label); }
    Result<void> create_window_impl(const WindowOptions& o) override {
        // The check comes before anything is recorded, so a failed creation leaves windows
        // unchanged and has_window_impl keeps answering false.
        if (!fail_create.empty()) return fail(fail_create);
        // A second window with the same label replaces the stored options rather than failing.
        windows[o.label] = o;
        return {};
    }
    Result<void> eval_impl(std::string_view label, std::string_view script) override {
        scripts.emplace_back(label, script);
        return {};
    }
    Result<void> focus_impl(std::string_view label) override {
        focused.emplace_back(label);
        return {};
    }
    Result<void> window_control_impl(std::string_view label, WindowControl c) override {
        controls.emplace_back(label, c);
        return {};
    }
    void emit_impl(std::string_view window, std::string_view event, std::string_view payload) override {
        std::lock_guard g(lock_);
        events_.push_back({std::string(window), std::string(event), std::string(payload)});
        changed_.notify_all();
    }
    void run_on_main_impl(std::function<void()> work) override {
        std::lock_guard g(lock_);
        main_queue_.push_back(std::move(work));
        changed_.notify_all();
    }
    Result<std::filesystem::path> app_data_dir_impl() const override { return data_dir; }
    Result<void> open_uri_impl(std::string_view uri) override {
        opened.emplace_back(uri);
        return {};
    }
    Result<void> reveal_path_impl(const std::filesystem::path& path) override {
        revealed.push_back(path);
        return {};
    }
    void dialog_impl(const DialogRequest& r, std::function<void(Result<DialogAnswer>)> done) override {
        dialogs.push_back(r);
        // The answer is given synchronously on the caller's thread, so dialog commands answer
        // before CommandSurface::call returns, as testing::call needs.
        done(dialog_answer);
    }
    Result<void> restart_impl() override { return {}; }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<EmittedEvent> events_;
    std::vector<std::function<void()>> main_queue_;
};

}  // namespace kelvane::testing
