// Serves a folder through the preview server for load tests, and times
// open_preview (decode + store) of a large generated site.
//   preview_bench_server SITE_DIR   prints "port N", serves SITE_DIR as site "bench" until stdin closes
//   preview_bench_server --open-preview FILES MEGABYTES
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/base64.hpp"
#include "headless_shell.hpp"
#include "preview/previews.hpp"

using namespace kelvane;

namespace {

std::vector<BuildFile> read_site(const std::filesystem::path& dir) {
    std::vector<BuildFile> files;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        files.push_back({std::filesystem::relative(e.path(), dir).generic_string(), base64_encode(s.str())});
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    // open_preview needs a shell for the window; a load test has none.
    bench::HeadlessShell shell;
    auto previews = Previews::start();
    if (!previews) {
        std::cerr << previews.error() << "\n";
        return 1;
    }
    if (argc == 4 && std::string(argv[1]) == "--open-preview") {
        int count = std::stoi(argv[2]);
        std::size_t each = static_cast<std::size_t>(std::stod(argv[3]) * 1024 * 1024 / count);
        std::vector<BuildFile> files;
        for (int i = 0; i < count; ++i)
            files.push_back({"page-" + std::to_string(i) + ".html", base64_encode(std::string(each, 'a' + i % 26))});
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            auto start = std::chrono::steady_clock::now();
            auto r = open_preview(shell, **previews, "bench", files, std::nullopt);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (!r) {
                std::cerr << r.error() << "\n";
                return 1;
            }
            best = std::min(best, ms);
        }
        std::cout << "open_preview " << count << " files, " << argv[3] << " MB: " << best << " ms (best of 5)\n";
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: preview_bench_server SITE_DIR | --open-preview FILES MEGABYTES\n";
        return 2;
    }
    auto r = open_preview(shell, **previews, "bench", read_site(argv[1]), std::nullopt);
    if (!r) {
        std::cerr << r.error() << "\n";
        return 1;
    }
    std::cout << "port " << (*previews)->port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
