/*
 * Tests parsing, writing and loading of a builder manifest. parse_builder_manifest turns JSON text
 * into a BuilderManifest or a one-line reason, and written_form and manifest_json turn it back
 * into JSON with a fixed member order. read_manifest_at loads the manifest file from a folder. Six
 * members are required, and three optional ones get defaults. Unknown members are kept in other
 * and written after the known ones in byte order, while read_manifest_at reports unreadable or
 * invalid files on standard error and yields nothing.
 */
#include <gtest/gtest.h>

#include "builders/manifest.hpp"
#include "temp_data_dir.hpp"

using namespace kelvane;
using namespace kelvane::builders;
using kelvane::testing::TempDir;
using kelvane::testing::write_text;

namespace {

// A manifest with all nine known members set and no others, used both as inline text and as a file
// on disk.
constexpr const char* kFull = R"({
  "id": "x", "name": "N", "description": "D", "version": "1.2.3",
  "ontology": "https://vocab.kelvane.app/microblog#", "dataSource": "stdin",
  "inputPath": "in.json", "build": "npm run build", "outputPath": "out"
})";

TEST(BuilderManifest, ReadsEveryMemberAndDefaultsTheOptionalOnes) {
    auto full = parse_builder_manifest(kFull);
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->id, "x");
    EXPECT_EQ(full->name, "N");
    EXPECT_EQ(full->description, "D");
    EXPECT_EQ(full->version, "1.2.3");
    EXPECT_EQ(full->ontology, "https://vocab.kelvane.app/microblog#");
    EXPECT_EQ(full->data_source, "stdin");
    EXPECT_EQ(full->input_path, "in.json");
    EXPECT_EQ(full->build, "npm run build");
    EXPECT_EQ(full->output_path, "out");
    // No unknown members were given, so other stays empty.
    EXPECT_TRUE(full->other.empty());

    auto bare =
        parse_builder_manifest(R"({"id":"x","name":"N","ontology":"o","inputPath":"i","build":"b","outputPath":"o"})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->description, "");
    EXPECT_EQ(bare->version, "");
    // Absent optional members become empty strings, except dataSource, which defaults to "file".
    EXPECT_EQ(bare->data_source, "file");
}

TEST(BuilderManifest, MissingMistypedAndRepeatedMembersAreInvalid) {
    // The fixture manifest parses cleanly, so removing exactly one required member isolates the
    // error for that member.
    const Json base = kelvane::testing::builder_manifest("x");
    for (const char* required : {"id", "name", "ontology", "inputPath", "build", "outputPath"}) {
        Json m = base;
        m.erase(required);
        auto r = parse_builder_manifest(m.dump());
        ASSERT_FALSE(r) << m.dump();
        EXPECT_EQ(r.error(), std::string("missing member \"") + required + "\"");
    }

    // Each case holds one fault. A null optional member counts as mistyped rather than absent, and
    // repeated keys are caught both for known members and for unknown ones such as "z".
    const std::pair<std::string, std::string> faults[] = {
        {R"({"id":1,"name":"N","ontology":"o","inputPath":"i","build":"b","outputPath":"o"})",
         "member \"id\" must be a string"},
        {R"({"id":"x","name":"N","description":null,"ontology":"o","inputPath":"i","build":"b","outputPath":"o"})",
         "member \"description\" must be a string"},
        {R"({"id":"x","name":"N","ontology":"o","dataSource":true,"inputPath":"i","build":"b","outputPath":"o"})",
         "member \"dataSource\" must be a string"},
        {R"({"id":"x","name":"N","ontology":"o","inputPath":"i","build":["b"],"outputPath":"o"})",
         "member \"build\" must be a string"},
        {R"({"id":"x","id":"y","name":"N","ontology":"o","inputPath":"i","build":"b","outputPath":"o"})",
         "duplicate member \"id\""},
        {R"({"id":"x","name":"N","ontology":"o","inputPath":"i","build":"b","outputPath":"o","z":1,"z":2})",
         "duplicate member \"z\""},
        {R"(["id"])", "expected a JSON object"},
        {R"("text")", "expected a JSON object"},
    };
    for (auto& [text, reason] : faults) {
        auto r = parse_builder_manifest(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), reason) << text;
    }
    // The parser's own message becomes the reason; no library tag in front.
    auto broken = parse_builder_manifest(R"({"id": )");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
    EXPECT_FALSE(broken.error().starts_with("[json.exception")) << broken.error();
}

TEST(BuilderManifest, NestedRepeatedKeysAreNotMembersOfTheManifest) {
    auto r = parse_builder_manifest(
        R"({"id":"x","name":"N","ontology":"o","inputPath":"i","build":"b","outputPath":"o","n":{"a":1,"a":2}})");
    // The duplicate check covers only top-level members; a repeated key inside a nested object is
    // accepted.
    ASSERT_TRUE(r) << r.error();
}

TEST(BuilderManifest, WrittenFormHasTheFixedMemberOrderAndKeepsOtherMembers) {
    // Members are given in scrambled order with unknown ones mixed in, so the order in the output
    // must come from the writer and not the input.
    auto m = parse_builder_manifest(R"({"zeta": [1, {"b": 2, "a": 1}], "outputPath": "out", "build": "b",
        "inputPath": "in", "ontology": "o", "name": "N", "Alpha": null, "id": "old", "_x": {}})");
    ASSERT_TRUE(m) << m.error();
    // id is changed after parsing and path is set, to show that the written form uses the current
    // id and leaves path out.
    m->id = "github:o/r";
    m->path = "/somewhere";
    auto text = written_form(*m);
    ASSERT_TRUE(text);
    // Other members in byte order ("A" < "_" < "z"); nested values unchanged.
    EXPECT_EQ(*text, R"({
  "id": "github:o/r",
  "name": "N",
  "description": "",
  "version": "",
  "ontology": "o",
  "dataSource": "file",
  "inputPath": "in",
  "build": "b",
  "outputPath": "out",
  "Alpha": null,
  "_x": {},
  "zeta": [
    1,
    {
      "b": 2,
      "a": 1
    }
  ]
})");
    // Parsing the written form and writing it again must give identical text.
    auto again = parse_builder_manifest(*text);
    ASSERT_TRUE(again);
    EXPECT_EQ(written_form(*again), text) << "the written form reads back to itself";
}

// Captures standard error around each read_manifest_at call, so tests can check both the result
// and what was printed.
struct ReadManifestAt : ::testing::Test {
    TempDir tmp;
    std::string read_with_stderr(const std::filesystem::path& dir, std::optional<BuilderManifest>& out) {
        ::testing::internal::CaptureStderr();
        out = read_manifest_at(dir);
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(ReadManifestAt, AbsentManifestIsNoBuilderAndSaysNothing) {
    std::optional<BuilderManifest> m;
    EXPECT_EQ(read_with_stderr(tmp.path(), m), "");
    EXPECT_FALSE(m);
    // A folder that does not exist is treated the same as a folder with no manifest.
    EXPECT_EQ(read_with_stderr(tmp.path() / "missing", m), "");
    EXPECT_FALSE(m);
}

TEST_F(ReadManifestAt, ReadsTheManifestAndSetsThePath) {
    // The manifest is looked up by the fixed name driftmark.theme.json inside the given folder.
    write_text(tmp.path() / "driftmark.theme.json", kFull);
    std::optional<BuilderManifest> m;
    EXPECT_EQ(read_with_stderr(tmp.path(), m), "");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, "x");
    // path is not read from the file; it is set to the folder that was searched.
    EXPECT_EQ(m->path, tmp.path());
}

TEST_F(ReadManifestAt, UnreadableAndInvalidManifestsAreReportedOnStandardError) {
    auto file = tmp.path() / "driftmark.theme.json";
    std::optional<BuilderManifest> m;

    // A folder at the manifest name makes the read step fail, and the message uses the "cannot
    // read" wording.
    std::filesystem::create_directories(file);  // metadata, but no bytes to read
    EXPECT_EQ(read_with_stderr(tmp.path(), m), "builders: cannot read " + file.string() + ": Is a directory\n");
    EXPECT_FALSE(m);
    std::filesystem::remove(file);

    // A lone 0xff byte is never valid UTF-8, so the read step fails before any JSON parsing.
    write_text(file, "{\"id\": \"\xff\"}");
    EXPECT_EQ(read_with_stderr(tmp.path(), m),
              "builders: cannot read " + file.string() + ": stream did not contain valid UTF-8\n");
    EXPECT_FALSE(m);

    write_text(file, R"({"name":"N","ontology":"o","inputPath":"i","build":"b","outputPath":"o"})");
    EXPECT_EQ(read_with_stderr(tmp.path(), m),
              "builders: invalid manifest " + file.string() + ": missing member \"id\"\n");
    EXPECT_FALSE(m);
}

TEST(BuilderManifest, AManifestNestedTooDeepIsInvalidWithTheParsersText) {
    // 200 KB on disk; built as a tree, copying or printing it would overflow the stack.
    std::string deep = kelvane::testing::builder_manifest("x").dump();
    // The closing brace of the dumped manifest becomes a comma, so one more member can be appended
    // before a new closing brace.
    deep.back() = ',';
    deep += "\"deep\":" + kelvane::testing::nested_arrays(100000) + "}";
    auto r = parse_builder_manifest(deep);
    ASSERT_FALSE(r);
    EXPECT_TRUE(kelvane::testing::says_too_deep(r.error())) << r.error();
}

TEST(BuilderManifest, ManyUnknownMembersAreAllKeptAndWrittenInByteOrder) {
    Json extra = Json::object();
    // 100000 unknown members are added; m12345 is checked at the end to show values survive
    // alongside keys.
    for (int i = 99999; i >= 0; --i) extra["m" + std::to_string(i)] = i;
    auto r = parse_builder_manifest(kelvane::testing::builder_manifest("x", extra).dump());
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->other.size(), 100000u);
    auto written = manifest_json(*r);
    // manifest_json gives the nine known members first in fixed order, so the iterator passes them
    // before reaching the unknown ones.
    auto it = written.begin();
    for (const char* key :
         {"id", "name", "description", "version", "ontology", "dataSource", "inputPath", "build", "outputPath"})
        EXPECT_EQ((it++).key(), key);
    std::string previous;
    // The remaining keys must rise strictly, which also rules out duplicates; in byte order "m10"
    // comes before "m2".
    for (; it != written.end(); ++it) {
        ASSERT_LT(previous, it.key());
        previous = it.key();
    }
    EXPECT_EQ(written["m12345"], 12345);
}

}  // namespace
