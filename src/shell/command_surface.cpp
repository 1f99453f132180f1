/*
 * Holds the table of named commands and runs them for a window, with small readers that turn
 * missing or mistyped arguments into uniform error texts naming the command and argument.
 * Synchronous handlers are wrapped as asynchronous ones, so call has a single path: it refuses any
 * window but the main one, unknown names and non-object arguments, then invokes the handler with
 * the reply callback.
 */
#include "shell/command_surface.hpp"

#include <stdexcept>

#include "base/json_parse.hpp"

namespace kelvane {

namespace {

std::string missing(std::string_view command, std::string_view name) {
    return "command " + std::string(command) + ": missing argument " + std::string(name);
}
std::string wrong_type(std::string_view command, std::string_view name, std::string_view type) {
    return "command " + std::string(command) + ": argument " + std::string(name) + " must be " + std::string(type);
}
const Json* member(const Json& args, std::string_view name) {
    auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
}
// A whole number of at least 0, whether the parser made it signed or not.
bool is_whole_unsigned(const Json& v) {
    // A JSON integer may be stored signed or unsigned; 5 passes either way, -1 fails, and 3.5
    // fails because neither integer test holds.
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

}  // namespace

void CommandSurface::add(std::string name, Handler handler) {
    // A value is turned into JSON text before reply; an error is passed on as it is.
    add_async(std::move(name), [handler = std::move(handler)](const Json& args, Reply reply) {
        auto result = handler(args);
        if (result) reply(json_text(*result));
        else reply(fail(std::move(result.error())));
    });
}

void CommandSurface::add_async(std::string name, AsyncHandler handler) {
    auto [it, added] = table_.try_emplace(name, std::move(handler));
    // A duplicate name throws instead of replacing the first handler; try_emplace leaves the table
    // unchanged then.
    if (!added) throw std::logic_error("command " + name + " is registered twice");
}

bool CommandSurface::has(std::string_view name) const { return table_.contains(name); }

void CommandSurface::call(std::string_view window, std::string_view name, const Json& args, Reply reply) const {
    // The checks run in this order, so an unknown command from another window is reported as not
    // allowed rather than not found.
    if (window != kMainWindow)
        return reply(fail("command " + std::string(name) + " is not allowed in window " + std::string(window)));
    auto it = table_.find(name);
    if (it == table_.end()) return reply(fail("command " + std::string(name) + " not found"));
    if (!args.is_object()) return reply(fail("command " + std::string(name) + ": arguments must be a JSON object"));
    // Only exceptions derived from std::exception become an error reply.
    try {
        it->second(args, reply);
    } catch (const std::exception& e) {
        // A fault inside a command must not take the host down with it.
        reply(fail("command " + std::string(name) + ": " + e.what()));
    }
}

void CommandSurface::call_with_text(std::string_view window, std::string_view name, std::string_view args_json,
                                    Reply reply) const {
    // Empty text means no arguments; text that fails to parse becomes null, which call then
    // refuses as not an object.
    auto parsed = parse_json(args_json.empty() ? std::string_view("{}") : args_json);
    call(window, name, parsed ? std::move(*parsed) : Json(nullptr), std::move(reply));
}

Result<std::string> arg_text(const Json& args, std::string_view command, std::string_view name) {
    const Json* v = member(args, name);
    // A member present as null counts as missing, here and in each required reader.
    if (!v || v->is_null()) return fail(missing(command, name));
    if (!v->is_string()) return fail(wrong_type(command, name, "text"));
    return v->get<std::string>();
}

Result<std::optional<std::string>> arg_optional_text(const Json& args, std::string_view command,
                                                     std::string_view name) {
    const Json* v = member(args, name);
    // Absent and null both give an empty optional rather than an error.
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return fail(wrong_type(command, name, "text or null"));
    return std::optional<std::string>{v->get<std::string>()};
}

Result<bool> arg_bool(const Json& args, std::string_view command, std::string_view name) {
    const Json* v = member(args, name);
    if (!v || v->is_null()) return fail(missing(command, name));
    if (!v->is_boolean()) return fail(wrong_type(command, name, "a boolean"));
    return v->get<bool>();
}

Result<std::uint16_t> arg_port(const Json& args, std::string_view command, std::string_view name) {
    const Json* v = member(args, name);
    if (!v || v->is_null()) return fail(missing(command, name));
    // is_whole_unsigned runs first, so get<uint64_t> never sees a negative value; 65536 and above
    // are refused, while 0 passes.
    if (!is_whole_unsigned(*v) || v->get<std::uint64_t>() > 65535)
        return fail(wrong_type(command, name, "a port number"));
    return static_cast<std::uint16_t>(v->get<std::uint64_t>());
}

Result<std::uint64_t> arg_unsigned(const Json& args, std::string_view command, std::string_view name) {
    const Json* v = member(args, name);
    if (!v || v->is_null()) return fail(missing(command, name));
    if (!is_whole_unsigned(*v)) return fail(wrong_type(command, name, "an unsigned integer"));
    return v->get<std::uint64_t>();
}

Json arg_any(const Json& args, std::string_view name) {
    const Json* v = member(args, name);
    // A missing member gives a default Json, which is null; a present value, null included, is
    // returned as it is.
    return v ? *v : Json();
}

Result<std::vector<BuildFile>> arg_build_files(const Json& args, std::string_view command, std::string_view name) {
    const Json* v = member(args, name);
    if (!v || v->is_null()) return fail(missing(command, name));
    constexpr std::string_view kType = "a list of build files ({relPath, base64})";
    if (!v->is_array()) return fail(wrong_type(command, name, kType));
    std::vector<BuildFile> files;
    // Any malformed entry fails the whole list with the same type text; extra members of an entry
    // are ignored.
    files.reserve(v->size());
    for (auto& f : *v) {
        if (!f.is_object()) return fail(wrong_type(command, name, kType));
        auto rel = f.find("relPath");
        auto b64 = f.find("base64");
        if (rel == f.end() || b64 == f.end() || !rel->is_string() || !b64->is_string())
            return fail(wrong_type(command, name, kType));
        files.push_back({rel->get<std::string>(), b64->get<std::string>()});
    }
    return files;
}

// The inverse of one arg_build_files entry, using the same member names.
Json to_json(const BuildFile& file) { return Json{{"relPath", file.rel_path}, {"base64", file.base64}}; }

}  // namespace kelvane
