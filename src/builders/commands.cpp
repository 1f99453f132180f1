/*
 * Registers five named commands on the command surface. Each lambda checks its arguments, asks the
 * shell for the data directory, calls one builders function, and answers with its Json or the
 * first failure text. The lambdas hold the shell by reference, so it must outlive every call made
 * through the surface.
 */
#include "builders/commands.hpp"

#include "builders/discovery.hpp"
#include "builders/installation.hpp"
#include "builders/package.hpp"

namespace kelvane {

// Takes an argument, the data directory or a step's value; its failure is the answer.
#define TAKE(var, expr) \
    auto var = (expr);  \
    if (!var) return fail(std::move(var.error()))

void register_builder_commands(CommandSurface& commands, Shell& shell) {
    // Arguments are converted before anything else, so a bad call touches nothing.
    commands.add("list_builders", [&shell](const Json&) -> Result<Json> {
        // This command ignores its arguments.
        TAKE(data_dir, shell.app_data_dir());
        return builders::list_builders(*data_dir);
    });
    commands.add("read_builder_package", [&shell](const Json& args) -> Result<Json> {
        TAKE(builder_id, arg_text(args, "read_builder_package", "builderId"));
        TAKE(data_dir, shell.app_data_dir());
        // A fresh scan of disk on every call; a missing id is a failure, not a null answer.
        auto builder = builders::by_id(*data_dir, *builder_id);
        if (!builder) return fail("unknown builder: " + *builder_id);
        return builders::read_builder_package(*builder);
    });
    commands.add("install_builder", [&shell](const Json& args) -> Result<Json> {
        TAKE(url, arg_text(args, "install_builder", "url"));
        TAKE(data_dir, shell.app_data_dir());
        // The answer is the rewritten manifest, carrying its canonical id.
        TAKE(manifest, builders::install_builder(*data_dir, *url));
        return builders::manifest_json(*manifest);
    });
    commands.add("register_local_builder", [&shell](const Json& args) -> Result<Json> {
        TAKE(path, arg_text(args, "register_local_builder", "path"));
        TAKE(data_dir, shell.app_data_dir());
        TAKE(manifest, builders::register_local_builder(*data_dir, *path));
        return builders::manifest_json(*manifest);
    });
    commands.add("uninstall_builder", [&shell](const Json& args) -> Result<Json> {
        TAKE(id, arg_text(args, "uninstall_builder", "id"));
        TAKE(data_dir, shell.app_data_dir());
        // On success the answer is JSON null.
        TAKE(removed, builders::uninstall_builder(*data_dir, *id));
        return Json(nullptr);
    });
}

#undef TAKE

}  // namespace kelvane
