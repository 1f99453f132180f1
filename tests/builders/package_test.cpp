/*
 * Tests read_builder_package, which loads a builder's dist folder. It reads the package manifest
 * driftmark.builder.json and checks each key of its "files" object as a relative path. It returns
 * that manifest with nested objects key-sorted, plus the bytes of each listed file in base64. Keys
 * are taken in byte order and the first failure stops the read, so fixtures are arranged so that
 * one fault is reached. integrity_string, v2_info (a summary of a builder folder's package
 * manifest, or null) and builder_info are covered too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "builders/integrity.hpp"
#include "builders/package.hpp"
#include "base/base64.hpp"
#include "temp_data_dir.hpp"

using namespace kelvane;
using namespace kelvane::builders;
using kelvane::testing::TempDir;
using kelvane::testing::write_text;
namespace fs = std::filesystem;

namespace {

struct Package : ::testing::Test {
    TempDir tmp;
    BuilderManifest builder;
    // The package is looked for in the dist folder under the builder's path, which the constructor
    // sets.
    fs::path dist = tmp.path() / "builder" / "dist";

    Package() { builder.path = tmp.path() / "builder"; }

    // A package manifest listing `files` (key → bytes on disk, or none).
    void write_package(const Json& files_member, Json extra = Json::object()) {
        // Fixed members of every fixture manifest; extra members are merged next and files is set
        // last, so extra cannot replace it.
        Json manifest = {{"manifest", 2}, {"name", "Fixture"}, {"version", "1.0.0"}, {"entry", "builder.js"}};
        for (auto& [k, v] : extra.items()) manifest[k] = v;
        manifest["files"] = files_member;
        write_text(dist / "driftmark.builder.json", manifest.dump(2));
    }
    Result<Json> read() { return read_builder_package(builder); }
};

TEST_F(Package, FilesComeBackInByteOrderWithTheManifestsObjectsSorted) {
    write_text(dist / "a.js", "lower");
    write_text(dist / "B.js", "upper");
    // The explicit 12-byte length keeps the embedded NUL in the file, showing that contents are
    // handled as bytes.
    write_text(dist / "assets/icon.svg", std::string("<svg>\0</svg>", 12));
    // The "sha256-x" value is not the digest of the file, yet the read succeeds, so listed values
    // are not compared with file bytes here.
    write_package(
        {{"a.js", integrity_string("lower")}, {"assets/icon.svg", "sha256-x"}, {"B.js", integrity_string("upper")}},
        {{"zeta", {{"y", 1}, {"x", {{"b", 1}, {"a", 2}}}}}, {"Alpha", Json::array({Json{{"d", 1}, {"c", 2}}})}});
    auto package = read();
    ASSERT_TRUE(package) << package.error();
    // Uppercase "B.js" comes before "a.js" in byte order, and objects nested inside arrays are
    // key-sorted too.
    EXPECT_EQ(package->dump(), Json::parse(R"({"manifest": {
        "Alpha": [{"c": 2, "d": 1}], "entry": "builder.js",
        "files": {"B.js": ")" + integrity_string("upper") +
                                           R"(", "a.js": ")" + integrity_string("lower") +
                                           R"(", "assets/icon.svg": "sha256-x"},
        "manifest": 2, "name": "Fixture", "version": "1.0.0", "zeta": {"x": {"a": 2, "b": 1}, "y": 1}},
      "files": [
        {"relPath": "B.js", "base64": ")" + base64_encode("upper") +
                                           R"("},
        {"relPath": "a.js", "base64": ")" + base64_encode("lower") +
                                           R"("},
        {"relPath": "assets/icon.svg", "base64": ")" +
                                           base64_encode(std::string("<svg>\0</svg>", 12)) + R"("}
      ]})")
                                   .dump());
}

TEST_F(Package, AnEmptyFilesObjectGivesAnEmptyList) {
    write_package(Json::object());
    auto package = read();
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ((*package)["files"], Json::array());
}

TEST_F(Package, UnsafeListedPathsAreRefusedAsQuotedStrings) {
    write_text(dist / "a.js", "a");
    // Refused keys include empty segments, a trailing slash, colons, backslashes, absolute paths,
    // ".." segments, drive-like prefixes, control characters and NUL; the error quotes each key as
    // a JSON string literal.
    const std::pair<std::string, std::string> cases[] = {
        {"b//c", R"("b//c")"},
        {"b/", R"("b/")"},
        {"b:c", R"("b:c")"},
        {"b\\c", R"("b\\c")"},
        {"/etc/passwd", R"("/etc/passwd")"},
        {"b/../a.js", R"("b/../a.js")"},
        {"..", R"("..")"},
        {"c:/x", R"("c:/x")"},
        {"b\"q\n:", R"("b\"q\n:")"},
        {std::string("b\0c", 3), R"("b\u0000c")"},
    };
    for (auto& [key, literal] : cases) {
        // "a.js" sorts first and is read; "zz" sorts after the unsafe key and
        // would fail differently if it were reached.
        write_package({{"a.js", "sha256-x"}, {key, "sha256-x"}, {"zz-missing", "sha256-x"}});
        auto package = read();
        ASSERT_FALSE(package) << key;
        EXPECT_EQ(package.error(), "unsafe path in package manifest: " + literal);
    }
    // An empty key is refused as well, quoted as "".
    write_package({{"", "sha256-x"}});
    EXPECT_EQ(read().error(), R"(unsafe path in package manifest: "")");
    // An earlier failure wins: keys are taken in byte order.
    write_package({{"0-missing", "sha256-x"}, {"b//c", "sha256-x"}});
    EXPECT_EQ(read().error(), "0-missing: No such file or directory");
}

TEST_F(Package, LinksMustStayInsideThePackageFolder) {
    write_text(tmp.path() / "secret", "outside");
    write_text(dist / "real.js", "inside");
    // out.js links to a file outside dist by absolute path, alias.js links to a sibling by
    // relative path, and sub/up climbs three levels from dist/sub to the temporary root.
    fs::create_symlink(tmp.path() / "secret", dist / "out.js");
    fs::create_symlink("real.js", dist / "alias.js");
    fs::create_directories(dist / "sub");
    fs::create_symlink("../../..", dist / "sub" / "up");

    write_package({{"alias.js", "sha256-x"}});
    auto package = read();
    ASSERT_TRUE(package) << package.error();
    // A link whose target stays inside the package is followed, and the target's bytes are
    // returned under the listed name.
    EXPECT_EQ((*package)["files"][0], (Json{{"relPath", "alias.js"}, {"base64", base64_encode("inside")}}));

    write_package({{"out.js", "sha256-x"}});
    EXPECT_EQ(read().error(), "out.js resolves outside the package");
    write_package({{"sub/up/secret", "sha256-x"}});
    // Links in the middle of a path are resolved too, so a folder link that climbs out is caught
    // even though the key itself is a plain relative path.
    EXPECT_EQ(read().error(), "sub/up/secret resolves outside the package");
}

TEST_F(Package, EachFaultOfThePackageHasItsText) {
    // With no manifest file at all, the error names the dist folder.
    EXPECT_EQ(read().error(), "no v2 package in " + dist.string() + ": No such file or directory");

    write_text(dist / "driftmark.builder.json", "{\"files\": ");
    auto broken = read();
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("invalid package manifest: ")) << broken.error();

    // A missing files member, an array, a string, or a manifest that is a top-level array all
    // count as having no files.
    for (const char* text : {R"({"name": "x"})", R"({"files": []})", R"({"files": "a.js"})", R"([{"files": {}}])"}) {
        write_text(dist / "driftmark.builder.json", text);
        EXPECT_EQ(read().error(), "package manifest has no files") << text;
    }

    write_package({{"missing.js", "sha256-x"}});
    EXPECT_EQ(read().error(), "missing.js: No such file or directory");
    fs::create_directories(dist / "folder");
    write_package({{"folder", "sha256-x"}});
    // A listed folder passes the path checks but fails when its bytes are read, hence the "read"
    // prefix.
    EXPECT_EQ(read().error(), "read folder: Is a directory");
}

TEST_F(Package, APackageManifestNestedTooDeepIsInvalid) {
    // 512 arrays plus the manifest object make 513 levels and fail, while 511 arrays make 512 and
    // pass below, so 512 levels is the most accepted.
    for (int depth : {512, 100000}) {
        // One level is the manifest object itself.
        write_text(dist / "driftmark.builder.json",
                   R"({"files": {}, "deep": )" + kelvane::testing::nested_arrays(depth) + "}");
        auto package = read();
        ASSERT_FALSE(package) << depth;
        ASSERT_TRUE(package.error().starts_with("invalid package manifest: ")) << package.error();
        EXPECT_TRUE(kelvane::testing::says_too_deep(package.error())) << package.error();
    }
    write_text(dist / "driftmark.builder.json",
               R"({"files": {}, "deep": )" + kelvane::testing::nested_arrays(511) + "}");
    auto fits = read();
    ASSERT_TRUE(fits) << fits.error();
    // The deep value comes back unchanged inside the returned manifest.
    EXPECT_EQ((*fits)["manifest"]["deep"].dump(), kelvane::testing::nested_arrays(511));
}

TEST(IntegrityString, IsTheBase64OfTheSha256Digest) {
    EXPECT_EQ(integrity_string(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(integrity_string("abc"), "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

// Sets access and modification times to the same second and microsecond through utimes, so tests
// control the sub-second part.
void set_mtime(const fs::path& file, time_t seconds, long micros) {
    timeval times[2] = {{seconds, micros}, {seconds, micros}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

TEST_F(Package, V2InfoOfABuilderDirectory) {
    // With no package manifest under dist, the result is null.
    EXPECT_EQ(v2_info(builder.path), nullptr);
    auto file = dist / "driftmark.builder.json";

    write_text(file, "not json");
    // Text that is not JSON also gives null rather than partial info.
    EXPECT_EQ(v2_info(builder.path), nullptr);

    write_text(file, R"({"version": "2.1.0"})");
    // 900000 microseconds would round up to the next second, but modifiedAt stays at 1700000000.
    set_mtime(file, 1700000000, 900000);  // truncated, not rounded
    EXPECT_EQ(v2_info(builder.path).dump(),
              R"({"manifestPath":")" + file.string() + R"(","version":"2.1.0","modifiedAt":1700000000})");

    // A non-string version, or a manifest that is not an object, still yields info with an empty
    // version.
    write_text(file, R"({"version": 2})");
    EXPECT_EQ(v2_info(builder.path)["version"], "");
    write_text(file, R"(["not an object"])");
    EXPECT_EQ(v2_info(builder.path)["version"], "");

    // A time before the epoch gives a null modifiedAt rather than a negative number.
    set_mtime(file, -10, 0);
    EXPECT_EQ(v2_info(builder.path)["modifiedAt"], nullptr);
}

TEST_F(Package, BuilderInfoPutsPathAndV2AfterTheManifestMembers) {
    builder.id = "github:o/r";
    // Unknown members follow the known ones in byte order, "Extra" before "theme", and path and v2
    // come last.
    builder.other = {{"theme", "dark"}, {"Extra", 1}};
    auto info = builder_info(builder);
    std::vector<std::string> keys;
    for (auto& [k, v] : info.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "version", "ontology", "dataSource",
                                              "inputPath", "build", "outputPath", "Extra", "theme", "path", "v2"}));
    EXPECT_EQ(info["path"], builder.path.string());
    // The builder folder has no package manifest, so v2 is null.
    EXPECT_EQ(info["v2"], nullptr);
}

}  // namespace
