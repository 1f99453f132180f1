/*
 * Registers open_preview, which reads siteId, files and an optional path, then hands them to
 * open_preview on the running preview server.
 */
#include "preview/commands.hpp"

#include "preview/previews.hpp"

namespace kelvane {

void register_preview_commands(CommandSurface& commands, Shell& shell, const std::shared_ptr<Previews>& previews) {
    // previews is captured by reference, not copied, so each call sees the server set up after
    // registration.
    commands.add("open_preview", [&shell, &previews](const Json& args) -> Result<Json> {
        auto site_id = arg_text(args, "open_preview", "siteId");
        if (!site_id) return fail(site_id.error());
        auto files = arg_build_files(args, "open_preview", "files");
        if (!files) return fail(files.error());
        auto path = arg_optional_text(args, "open_preview", "path");
        if (!path) return fail(path.error());
        auto server = running(previews, "the preview server");
        if (!server) return fail(server.error());
        return open_preview(shell, **server, *site_id, *files, *path);
    });
}

}  // namespace kelvane
