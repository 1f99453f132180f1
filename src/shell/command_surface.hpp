#pragma once
// The table of named commands the page invokes. A call is a name and a JSON
// object of arguments; the answer is JSON text or a failure text.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace kelvane {

class CommandSurface {
public:
    // Success carries the answer as JSON text.
    using Reply = ShellHooks::Reply;
    using AsyncHandler = std::function<void(const Json& args, Reply reply)>;
    using Handler = std::function<Result<Json>(const Json& args)>;

    // A name registered twice is a mistake in start-up: std::logic_error.
    void add(std::string name, Handler handler);
    // For host services that answer later (dialogs).
    void add_async(std::string name, AsyncHandler handler);
    bool has(std::string_view name) const;

    // Only the window with the bridge may call; others are refused before
    // anything runs. `args` must be an object.
    void call(std::string_view window, std::string_view name, const Json& args, Reply reply) const;
    // The same with the arguments object as text.
    void call_with_text(std::string_view window, std::string_view name, std::string_view args_json, Reply reply) const;

private:
    std::map<std::string, AsyncHandler, std::less<>> table_;
};

// Argument conversion. Each failure names the command and the argument.
Result<std::string> arg_text(const Json& args, std::string_view command, std::string_view name);
Result<std::optional<std::string>> arg_optional_text(const Json& args, std::string_view command, std::string_view name);
Result<bool> arg_bool(const Json& args, std::string_view command, std::string_view name);
Result<std::uint16_t> arg_port(const Json& args, std::string_view command, std::string_view name);
Result<std::uint64_t> arg_unsigned(const Json& args, std::string_view command, std::string_view name);
// Any JSON value; missing and null are the same.
Json arg_any(const Json& args, std::string_view name);

// A service started in the set-up step, or its "<what> is not running" failure
// for a command that arrives before it.
template <class Service>
Result<Service*> running(const std::shared_ptr<Service>& service, std::string_view what) {
    if (!service) return fail(std::string(what) + " is not running");
    return service.get();
}

struct BuildFile {
    std::string rel_path;
    std::string base64;
};
Result<std::vector<BuildFile>> arg_build_files(const Json& args, std::string_view command, std::string_view name);
Json to_json(const BuildFile& file);

}  // namespace kelvane
