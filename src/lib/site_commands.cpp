// The site output and package build commands: dump_graph, write_site_build,
// read_build_output, build_site.
#include "lib/site_commands.hpp"

#include "lib/package_build.hpp"
#include "lib/site_output.hpp"

namespace kelvane {

// Takes an argument, the data directory or a step's value; its failure is the answer.
#define TAKE(var, expr) \
    auto var = (expr);  \
    if (!var) return fail(std::move(var.error()))

void register_site_commands(CommandSurface& commands, Shell& shell) {
    // Arguments are converted before anything else, so a bad call touches nothing.
    commands.add("dump_graph", [&shell](const Json& args) -> Result<Json> {
        TAKE(site_id, arg_text(args, "dump_graph", "siteId"));
        TAKE(payload, arg_text(args, "dump_graph", "payload"));
        TAKE(data_dir, shell.app_data_dir());
        TAKE(path, dump_graph(*data_dir, *site_id, *payload));
        return Json(*path);
    });
    commands.add("write_site_build", [&shell](const Json& args) -> Result<Json> {
        TAKE(site_id, arg_text(args, "write_site_build", "siteId"));
        TAKE(files, arg_build_files(args, "write_site_build", "files"));
        TAKE(data_dir, shell.app_data_dir());
        TAKE(path, write_site_build(*data_dir, *site_id, *files));
        return Json(*path);
    });
    commands.add("read_build_output", [&shell](const Json& args) -> Result<Json> {
        TAKE(builder_id, arg_text(args, "read_build_output", "builderId"));
        TAKE(data_dir, shell.app_data_dir());
        TAKE(files, read_build_output(*data_dir, *builder_id));
        Json list = Json::array();
        for (auto& f : *files) list.push_back(to_json(f));
        return list;
    });
    commands.add("build_site", [&shell](const Json& args) -> Result<Json> {
        TAKE(builder_id, arg_text(args, "build_site", "builderId"));
        TAKE(payload, arg_text(args, "build_site", "payload"));
        TAKE(data_dir, shell.app_data_dir());
        TAKE(path, build_site(*data_dir, *builder_id, *payload));
        return Json(*path);
    });
}

#undef TAKE

}  // namespace kelvane
