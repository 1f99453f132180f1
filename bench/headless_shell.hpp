#pragma once
// A Shell for benchmarks: no toolkit, no windows; every call succeeds and does
// nothing, and work for the main thread runs at once. A benchmark overrides
// what its stand-in page needs.
#include "shell/shell.hpp"

namespace kelvane::bench {

class HeadlessShell : public Shell {
public:
    int run_impl(int, char**, ShellHooks) override { return 0; }
    bool has_window_impl(std::string_view) const override { return false; }
    Result<void> create_window_impl(const WindowOptions&) override { return {}; }
    Result<void> eval_impl(std::string_view, std::string_view) override { return {}; }
    Result<void> focus_impl(std::string_view) override { return {}; }
    Result<void> window_control_impl(std::string_view, WindowControl) override { return {}; }
    void emit_impl(std::string_view, std::string_view, std::string_view) override {}
    void run_on_main_impl(std::function<void()> work) override { work(); }
    Result<std::filesystem::path> app_data_dir_impl() const override { return fail("none"); }
    Result<void> open_uri_impl(std::string_view) override { return {}; }
    Result<void> reveal_path_impl(const std::filesystem::path&) override { return {}; }
    void dialog_impl(const DialogRequest&, std::function<void(Result<DialogAnswer>)> done) override {
        done(DialogAnswer{});
    }
    Result<void> restart_impl() override { return {}; }
};

}  // namespace kelvane::bench
