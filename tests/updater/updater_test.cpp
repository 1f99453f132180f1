/*
 * Drives the updater end to end against local release hosts. Each test writes an old executable
 * into a temporary app folder, signs a zstd-compressed new one with a throwaway minisign key,
 * publishes a feed naming it, and calls the updater_check and updater_download_and_install
 * commands through a CommandSurface. A test then expects one of two outcomes. Either the
 * executable is replaced with its mode kept and download events reach the shell, or an exact error
 * text comes back and the folder still holds only the old executable. ReleaseHost serves stored
 * files with scripted stalls, breaks and statuses, while RawHost lets a test write the raw HTTP
 * answer itself.
 */
#include <gtest/gtest.h>

#include <future>

#include "lib/host.hpp"
#include "lib/host_services.hpp"
#include "release_host.hpp"
#include "updater/minisign.hpp"

using namespace kelvane;
using namespace kelvane::testing;

namespace {

// Answers come from the updater's own thread.
Result<std::string> call_and_wait(const CommandSurface& commands, std::string_view name) {
    // The promise is shared because the callback runs on the updater's thread. The lambda's copy
    // keeps it alive even if the wait below gives up first and this function returns.
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    commands.call(kMainWindow, name, Json::object(), [answer](Result<std::string> r) { answer->set_value(r); });
    // A command that never answers fails the test with "no answer" after 60 seconds instead of
    // hanging it. Otherwise get() yields the command's own success text or error.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return fail("no answer");
    return future.get();
}

// expect_untouched compares the executable with this text to show that a refused update changed
// nothing.
const std::string kOldExe = "#!old executable\n";

// Each test gets a fresh temporary directory holding app/kelvane and a work folder, a release
// host, two keys, and a fake shell that records emitted events.
struct UpdaterTest : ::testing::Test {
    TempDir tmp;
    ReleaseHost host;
    // key signs the releases that the config trusts. other_key is a second key the updater does
    // not know, used for the refused cases.
    std::optional<MinisignKey> key, other_key;
    // app and work are derived from tmp, so tmp must stay declared above them, since members
    // initialize in declaration order.
    fs::path app = tmp.path() / "app";
    fs::path exe = app / "kelvane";
    fs::path work = tmp.path() / "work";
    std::string new_exe;
    // Collects the events the updater emits; tests read them back with wait_events.
    FakeShell shell;

    void SetUp() override {
        require_minisign();
        key.emplace(tmp.path() / "keys", "release");
        other_key.emplace(tmp.path() / "keys", "other");
        write_text(exe, kOldExe);
        // The mode is set explicitly so the install test can check that the replaced executable
        // keeps 0755.
        fs::permissions(exe, static_cast<fs::perms>(0755));
        // Large enough to arrive in several pieces.
        for (int i = 0; new_exe.size() < 600'000; ++i) new_exe += "new executable line " + std::to_string(i) + "\n";
    }

    // Builds the configuration every test starts from: the feed at the release host's
    // /latest.json, and current version 0.1.0 on linux-x86_64, which a release must exceed to be
    // offered. An empty signing_key argument means the trusted key's own setting; a non-empty one
    // lets a test try a malformed key.
    UpdaterConfig config(const std::string& signing_key = {}) {
        UpdaterConfig c;
        c.endpoint = host.url("/latest.json");
        c.signing_key = signing_key.empty() ? key->setting() : signing_key;
        c.executable = exe;
        c.platform = "linux-x86_64";
        c.current_version = "0.1.0";
        // The error texts "nothing arrived for 1 seconds" come from this one-second limit, which
        // also keeps the stall cases fast.
        c.limits.stall = std::chrono::seconds(1);
        return c;
    }

    // The archive as the release host serves it, and its `.minisig` text.
    std::pair<std::string, std::string> signed_archive(const MinisignKey& by, bool legacy = false,
                                                       const std::string& comment = "kelvane 0.2.0 linux-x86_64") {
        // Signs the compressed bytes on disk and returns them read back, so the served archive
        // matches what was signed byte for byte. legacy asks for the non-prehashed form. The
        // trusted comment defaults to the release and platform the feed publishes, and the refused
        // cases vary it.
        auto file = work / "kelvane-0.2.0-linux-x86_64.zst";
        write_text(file, zstd_of(new_exe));
        return {read_text(file), by.sign(file, comment, legacy)};
    }

    void publish(const std::string& version, const std::string& signature, const std::string& path = "/app.zst",
                 const std::string& platform = "linux-x86_64") {
        publish_url(version, signature, host.url(path), platform);
    }
    void publish_url(const std::string& version, const std::string& signature, const std::string& url,
                     const std::string& platform = "linux-x86_64") {
        // The feed has exactly one platform entry, whose signature field carries the .minisig text
        // in Base64. Each publish replaces the earlier feed at /latest.json.
        Json feed = {{"version", version},
                     {"notes", "Faster builds"},
                     {"pub_date", "2026-12-17T12:00:00Z"},
                     {"platforms", {{platform, {{"url", url}, {"signature", base64_encode(signature)}}}}}};
        host.put("/latest.json", {feed.dump()});
    }

    // services is declared before commands and is built in the initializer list, so it exists when
    // the constructor body registers the updater's commands.
    struct Service {
        HostServices services;
        CommandSurface commands;
        Service(Shell& shell, UpdaterConfig config) : services(shell, std::move(config)) {
            services.register_updater(commands);
        }
    };
    std::string host_url(const std::string& path) const { return host.url(path); }
    // Each call builds a new updater with no state from earlier calls, all sharing the fixture's
    // shell, so every event lands in the same FakeShell.
    std::unique_ptr<Service> service(UpdaterConfig c) { return std::make_unique<Service>(shell, std::move(c)); }

    // Holds the rule every refusal must keep: the executable still has the old bytes and the
    // folder contains nothing else, so no partial download or temporary file is left beside it.
    void expect_untouched() {
        EXPECT_EQ(read_text(exe), kOldExe);
        EXPECT_EQ(names_in(app), std::vector<std::string>{"kelvane"});
    }
};

TEST_F(UpdaterTest, AGoodUpdateIsOfferedDownloadedVerifiedAndInstalled) {
    auto [archive, signature] = signed_archive(*key);
    host.put("/app.zst", {archive});
    publish("0.2.0", signature);
    auto s = service(config());

    EXPECT_EQ(call_and_wait(s->commands, "updater_check"),
              R"({"version":"0.2.0","currentVersion":"0.1.0","notes":"Faster builds",)"
              R"("date":"2026-12-17T12:00:00Z","installable":true})");
    // The answer "null" means success. The executable must then equal new_exe, not the zstd
    // archive, so installing decompresses what was downloaded.
    EXPECT_EQ(call_and_wait(s->commands, "updater_download_and_install"), "null");
    EXPECT_EQ(read_text(exe), new_exe);
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_EQ(names_in(app), std::vector<std::string>{"kelvane"});

    // Started with the length, pieces adding up to it, then Finished.
    auto events = shell.wait_events(3);
    // new_exe is over 600000 bytes, so Progress events arrive between Started and Finished. Their
    // chunkLength values must add up to the compressed archive's size.
    ASSERT_GE(events.size(), 3u);
    for (auto& e : events) {
        EXPECT_EQ(e.window, "main");
        EXPECT_EQ(e.event, "updater://download");
    }
    EXPECT_EQ(events.front().payload,
              R"({"event":"Started","data":{"contentLength":)" + std::to_string(archive.size()) + "}}");
    EXPECT_EQ(events.back().payload, R"({"event":"Finished"})");
    std::uint64_t sum = 0;
    // Skips the first and last events. With exactly three events, only index 1 is summed.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        auto payload = Json::parse(events[i].payload);
        ASSERT_EQ(payload.at("event"), "Progress") << events[i].payload;
        sum += payload.at("data").at("chunkLength").get<std::uint64_t>();
    }
    EXPECT_EQ(sum, archive.size());

    // What is installed is not offered again.
    EXPECT_EQ(call_and_wait(s->commands, "updater_check"), "null");
}

// An install with no earlier check still fetches the feed itself and installs the release it finds
// there.
TEST_F(UpdaterTest, AnInstallWithoutACheckChecksFirst) {
    auto [archive, signature] = signed_archive(*key);
    host.put("/app.zst", {archive});
    publish("0.2.0", signature);
    auto s = service(config());
    EXPECT_EQ(call_and_wait(s->commands, "updater_download_and_install"), "null");
    EXPECT_EQ(read_text(exe), new_exe);
}

// With legacy set, the signature's prehashed flag is false, and the updater must still accept that
// form.
TEST_F(UpdaterTest, TheLegacySignatureFormVerifies) {
    auto [archive, signature] = signed_archive(*key, true);
    ASSERT_TRUE(parse_signature(signature));
    ASSERT_FALSE(parse_signature(signature)->prehashed);
    host.put("/app.zst", {archive});
    publish("0.2.0", signature);
    auto s = service(config());
    ASSERT_NE(call_and_wait(s->commands, "updater_check"), "null");
    EXPECT_EQ(call_and_wait(s->commands, "updater_download_and_install"), "null");
    EXPECT_EQ(read_text(exe), new_exe);
}

TEST_F(UpdaterTest, RefusedUpdatesLeaveTheExecutableAndItsFolderAsTheyWere) {
    auto [archive, signature] = signed_archive(*key);
    auto [other_archive, other_signature] = signed_archive(*other_key);
    std::string tampered_archive = archive;
    // Flipping the low bit of the middle byte keeps the archive's size, so only the signature
    // check can catch it.
    tampered_archive[tampered_archive.size() / 2] ^= 1;
    auto older_release = signed_archive(*key, false, "kelvane 0.1.5 linux-x86_64").second;
    auto other_platform = signed_archive(*key, false, "kelvane 0.2.0 linux-aarch64").second;
    std::string tampered_comment = signature;
    // 13 is the length of the searched text, so the replacement keeps the comment the same length
    // and breaks only the signature over the trusted comment.
    auto at = tampered_comment.find("kelvane 0.2.0");
    ASSERT_NE(at, std::string::npos);
    tampered_comment.replace(at, 13, "kelvane 9.9.9");

    struct Case {
        const char* name;
        ReleaseHost::File file;
        std::string signature;
        std::string error;  // the failure text starts with it
    };
    // Each case changes one thing about an otherwise good release. The 0.1.5 and aarch64
    // signatures are made by the trusted key and verify, so their refusal shows the updater also
    // compares the trusted comment with the release and platform it installs.
    const Case cases[] = {
        {"tampered archive", {tampered_archive}, signature, std::string(kSignatureDoesNotVerify)},
        {"another key", {other_archive}, other_signature, std::string(kSignedWithAnotherKey)},
        {"tampered trusted comment", {archive}, tampered_comment, std::string(kSignatureDoesNotVerify)},
        {"signed as another release",
         {archive},
         older_release,
         "The update's signature is for another release (\"kelvane 0.1.5 linux-x86_64\"); it was not installed."},
        {"signed for another platform",
         {archive},
         other_platform,
         "The update's signature is for another release (\"kelvane 0.2.0 linux-aarch64\"); it was not installed."},
        {"truncated download",
         {archive, ReleaseHost::Serve::BreakOff},
         signature,
         "The download of the update broke off after "},
        {"HTTP error", {"gone", ReleaseHost::Serve::Whole, 410}, signature, "The release host answered HTTP 410"},
        {"stalled download",
         {archive, ReleaseHost::Serve::Stall},
         signature,
         "The download of the update timed out: nothing arrived for 1 seconds."},
    };
    // Each case republishes and builds a new service, so no offer or download carries over from
    // the case before.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.put("/app.zst", c.file);
        publish("0.2.0", c.signature);
        auto s = service(config());
        ASSERT_NE(call_and_wait(s->commands, "updater_check"), "null");
        auto installed = call_and_wait(s->commands, "updater_download_and_install");
        // Runs after the install answers in every case, so a held stalled request is let go before
        // the next case serves /app.zst again.
        host.release_stalled();
        ASSERT_FALSE(installed);
        // Uses starts_with because some texts, such as the broken-off download's, go on with
        // details the table does not fix.
        EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
        expect_untouched();
    }
}

TEST_F(UpdaterTest, NothingIsOfferedByAnOlderOrEqualReleaseOrOneWithoutThisPlatform) {
    auto [archive, signature] = signed_archive(*key);
    host.put("/app.zst", {archive});
    const std::pair<const char*, const char*> cases[] = {
        {"0.1.0", "linux-x86_64"},         {"0.0.9", "linux-x86_64"},  {"0.1.0-rc.1", "linux-x86_64"},
        {"0.1.0+build.5", "linux-x86_64"}, {"0.2.0", "linux-aarch64"},
    };
    for (auto& [version, platform] : cases) {
        publish(version, signature, "/app.zst", platform);
        auto s = service(config());
        EXPECT_EQ(call_and_wait(s->commands, "updater_check"), "null") << version << " " << platform;
        auto installed = call_and_wait(s->commands, "updater_download_and_install");
        ASSERT_FALSE(installed) << version;
        EXPECT_EQ(installed.error(), "Kelvane is up to date; there is no update to install.");
        expect_untouched();
    }
}

TEST_F(UpdaterTest, AFeedThatCannotBeHadFailsTheCheck) {
    // One byte over the 1048576-byte feed limit named in the expected error.
    host.put("/big.json", {std::string(1024 * 1024 + 1, ' ')});
    host.put("/stalled.json", {std::string(1000, ' '), ReleaseHost::Serve::Stall});
    const std::pair<std::string, std::string> cases[] = {
        {host.url("/none.json"),
         "The release host answered HTTP 404 for the update feed (" + host.url("/none.json") + ")."},
        {host.url("/big.json"), "The release host sent more than 1048576 bytes for the update feed."},
        {host.url("/stalled.json"), "The download of the update feed timed out: nothing arrived for 1 seconds."},
        {"file:///etc/passwd",
         "The update address file:///etc/passwd is not https; plain http is accepted only for 127.0.0.1, [::1] and "
         "localhost."},
        {"http://127.0.0.1:1/latest.json", "Couldn't download the update feed from http://127.0.0.1:1/latest.json: "},
    };
    for (auto& [endpoint, error] : cases) {
        auto c = config();
        c.endpoint = endpoint;
        auto s = service(c);
        auto answer = call_and_wait(s->commands, "updater_check");
        // Lets go of the stalled feed request before the next case starts.
        host.release_stalled();
        ASSERT_FALSE(answer) << endpoint;
        EXPECT_TRUE(answer.error().starts_with(error)) << answer.error();
    }
}

TEST_F(UpdaterTest, AMalformedSigningKeyFailsEveryCheck) {
    auto [archive, signature] = signed_archive(*key);
    host.put("/app.zst", {archive});
    publish("0.2.0", signature);
    // The .pub file is a comment line and then a key line. key_line is the second line, with
    // pop_back removing its final newline. Settings here are built in the shape of the whole file
    // in Base64.
    std::string pub = read_text(key->pub);
    auto key_line = pub.substr(pub.find('\n') + 1);
    key_line.pop_back();
    // The last case keeps the key line's length but replaces its first two characters with RX.
    const std::pair<const char*, std::string> cases[] = {
        {"not Base64", "not a key!"},
        {"the key line alone", key_line},
        {"the secret key", base64_encode(read_text(key->sec))},
        {"cut short", key->setting().substr(0, 100)},
        {"another algorithm", base64_encode(pub.substr(0, pub.find('\n') + 1) + "RX" + key_line.substr(2) + "\n")},
    };
    for (auto& [name, setting] : cases) {
        auto s = service(config(setting));
        // Both commands must refuse with the key error, so the install path checks the key as well
        // as the check path does.
        for (auto command : {"updater_check", "updater_download_and_install"}) {
            auto answer = call_and_wait(s->commands, command);
            ASSERT_FALSE(answer) << name << " " << command;
            EXPECT_TRUE(answer.error().starts_with("The update signing key is not")) << answer.error();
        }
        expect_untouched();
    }
}

// The release is still offered but marked not installable. Installing is refused without any
// download event reaching the shell.
TEST_F(UpdaterTest, AnExecutableOfTheSystemsPackageManagerIsNotInstallable) {
    auto [archive, signature] = signed_archive(*key);
    host.put("/app.zst", {archive});
    publish("0.2.0", signature);
    auto c = config();
    c.executable = "/usr/lib/kelvane-test-nonexistent/kelvane";
    auto s = service(c);
    auto offer = call_and_wait(s->commands, "updater_check");
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_EQ(Json::parse(*offer).at("installable"), false);
    auto installed = call_and_wait(s->commands, "updater_download_and_install");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Kelvane was installed by the system's package manager; update it there.");
    EXPECT_TRUE(shell.wait_events(0).empty());
}

TEST_F(UpdaterTest, AReadOnlyFolderIsNotInstallableAndNothingIsTouched) {
    auto [archive, signature] = signed_archive(*key);
    host.put("/app.zst", {archive});
    publish("0.2.0", signature);
    // tmp is opened to 0755 so that the unprivileged run can still reach app and read the
    // executable.
    fs::permissions(tmp.path(), static_cast<fs::perms>(0755));
    // Handing app to another owner and making it 0555 means even a test run as root, once without
    // privileges, cannot write there.
    hand_to_nobody(app);
    fs::permissions(app, static_cast<fs::perms>(0555));
    // As a user who cannot write there (the tests may run as root).
    auto answer = without_privileges([&] {
        Updater updater(config());
        auto installed = updater.download_and_install(nullptr);
        return installed ? std::string("installed") : installed.error();
    });
    EXPECT_EQ(answer, "Kelvane can't update itself: " + exe.string() + " or its folder is not writable.");
    // Owner rights are restored so the folder can be listed here and removed with the temporary
    // directory.
    fs::permissions(app, fs::perms::owner_all);
    expect_untouched();
}

// The same address with another host name in place of 127.0.0.1.
std::string with_host(std::string url, const std::string& name) { return url.replace(url.find("127.0.0.1"), 9, name); }

// Returns the status line, the given headers and the blank line that ends them; the caller appends
// the body.
std::string answer_head(const std::string& headers) { return "HTTP/1.1 200 OK\r\n" + headers + "\r\n"; }

// Encodes the body in HTTP/1.1 chunked form with pieces of at most 4096 bytes. Each piece is
// preceded by its length in hex plus CRLF and followed by CRLF, and a zero-length chunk ends the
// body. For a 10000-byte body this gives chunks 1000, 1000 and 710 in hex, then 0.
std::string chunked(std::string_view body) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 4096) {
        auto piece = body.substr(at, 4096);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size;
        out += piece;
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

TEST_F(UpdaterTest, DownloadsPastTheirAnnouncedLengthOrTheMaximumFailAndLeaveNothing) {
    auto [archive, signature] = signed_archive(*key);
    const std::string size = std::to_string(archive.size());
    const std::uint64_t small_max = archive.size() - 1;
    // This is 64 MiB. The first script sends zeros up to this amount, and the test expects the
    // client to have hung up well before it.
    constexpr std::uint64_t kHugeBodySent = std::uint64_t{64} << 20;
    struct Case {
        const char* name;
        RawHost::Script answer;
        std::uint64_t max;
        std::string error;
        std::uint64_t sent_below = 0;  // the refusal came before the host got this far
    };
    // The first case announces more than the default maximum of 268435456, so the header alone
    // must stop it. The second sends 8 bytes past its Content-Length. The last two allow one byte
    // less than the archive: once chunked, so the excess is only found while receiving, and once
    // announced.
    const Case cases[] = {
        {"announced as 64 GiB",
         [&](RawHost::Answer& a) {
             // Zeros for as long as the client takes them, up to 64 MiB.
             if (!a.send(answer_head("Content-Length: 68719476736\r\n"))) return;
             std::string zeros(1 << 20, '\0');
             // Stops after 64 MiB, or earlier when a send fails.
             for (std::uint64_t sent = 0; sent < kHugeBodySent && a.send(zeros); sent += zeros.size()) {
             }
         },
         TransferLimits::kMaxDownloadBytes,
         "The release host announced 68719476736 bytes for the update, more than the 268435456 an update may have; "
         "it was not downloaded.",
         kHugeBodySent},
        {"longer than its Content-Length",
         [&](RawHost::Answer& a) { a.send(answer_head("Content-Length: " + size + "\r\n") + archive + "and more"); },
         TransferLimits::kMaxDownloadBytes,
         "The release host sent more than the " + size +
             " bytes it announced for the update; the download was removed."},
        {"chunked past the maximum",
         [&](RawHost::Answer& a) { a.send(answer_head("Transfer-Encoding: chunked\r\n") + chunked(archive)); },
         small_max,
         "The release host sent more than the " + std::to_string(small_max) +
             " bytes an update may have; the download was removed."},
        {"announced past the maximum",
         [&](RawHost::Answer& a) { a.send(answer_head("Content-Length: " + size + "\r\n") + archive); }, small_max,
         "The release host announced " + size + " bytes for the update, more than the " + std::to_string(small_max) +
             " an update may have; it was not downloaded."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh RawHost per case, so sent() counts only this case's bytes.
        RawHost raw(c.answer);
        publish_url("0.2.0", signature, raw.url("/kelvane.zst"));
        auto config_with_max = config();
        config_with_max.limits.max_download = c.max;
        auto s = service(config_with_max);
        auto installed = call_and_wait(s->commands, "updater_download_and_install");
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
        expect_untouched();
        // Only the 64 GiB case sets sent_below; the others leave it at zero and skip this check.
        if (c.sent_below) {
            EXPECT_LT(raw.sent(), c.sent_below);
        }
    }
}

TEST_F(UpdaterTest, ADownloadThatTricklesEndsAtItsDeadline) {
    auto [archive, signature] = signed_archive(*key);
    RawHost raw([&](RawHost::Answer& a) {
        if (!a.send(answer_head("Content-Length: " + std::to_string(archive.size()) + "\r\n"))) return;
        // A byte at a time, never far enough apart to count as a stall.
        for (char byte : archive)
            if (!a.send(std::string(1, byte)) || !a.wait(std::chrono::milliseconds(200))) return;
    });
    publish_url("0.2.0", signature, raw.url("/kelvane.zst"));
    auto c = config();
    // Bytes come 200 ms apart, far under the 120-second stall limit, so only the 5-second overall
    // deadline can end the download.
    c.limits.stall = std::chrono::seconds(120);
    c.limits.deadline = std::chrono::seconds(5);
    auto s = service(c);
    ASSERT_NE(call_and_wait(s->commands, "updater_check"), "null");
    auto installed = call_and_wait(s->commands, "updater_download_and_install");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "The download of the update took longer than 5 seconds; it was stopped.");
    expect_untouched();
}

TEST_F(UpdaterTest, ACheckAnswersWhileADownloadIsHeldOpen) {
    auto [archive, signature] = signed_archive(*key);
    // The stalled serve holds the first install's download open until release_stalled.
    host.put("/app.zst", {archive, ReleaseHost::Serve::Stall});
    publish("0.2.0", signature);
    auto c = config();
    c.limits.stall = std::chrono::seconds(300);  // the download is held until the host lets it go
    auto s = service(c);
    auto first = std::make_shared<std::promise<Result<std::string>>>();
    auto first_done = first->get_future();
    s->commands.call(kMainWindow, "updater_download_and_install", Json::object(),
                     [first](Result<std::string> r) { first->set_value(r); });
    // Waits until the host is holding the request, so the commands below run while that download
    // is in progress.
    ASSERT_TRUE(host.wait_stalled());

    EXPECT_EQ(call_and_wait(s->commands, "updater_check"),
              R"({"version":"0.2.0","currentVersion":"0.1.0","notes":"Faster builds",)"
              R"("date":"2026-12-17T12:00:00Z","installable":true})");
    auto second = call_and_wait(s->commands, "updater_download_and_install");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "An update is being downloaded already.");
    // A zero-length wait confirms the first install has not answered yet, so the refusal above
    // really overlapped it.
    EXPECT_EQ(first_done.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "still held";

    // Releasing the stall ends the held download broken off, which the first install reports as
    // its error.
    host.release_stalled();
    ASSERT_EQ(first_done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto held = first_done.get();
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().starts_with("The download of the update broke off after ")) << held.error();
    expect_untouched();

    // The release the check kept is installed whole afterwards.
    host.put("/app.zst", {archive});
    // The archive is now served whole at the same path, so the earlier signature verifies and the
    // install succeeds.
    EXPECT_EQ(call_and_wait(s->commands, "updater_download_and_install"), "null");
    EXPECT_EQ(read_text(exe), new_exe);
}

// 0.0.0.0 reaches this computer's own listeners on Linux, so nothing leaves
// the machine even where the rule would fail; but it is not a loopback name.
TEST_F(UpdaterTest, PlainHttpToAnotherHostIsRefusedBeforeAnyRequest) {
    auto [archive, signature] = signed_archive(*key);
    host.put("/app.zst", {archive});
    // Same port and path as the release host, with only the host name swapped for 0.0.0.0.
    const std::string elsewhere = with_host(host.url("/app.zst"), "0.0.0.0");
    const std::string rule = "is not https; plain http is accepted only for 127.0.0.1, [::1] and localhost.";

    publish("0.2.0", signature);
    auto c = config();
    c.endpoint = with_host(c.endpoint, "0.0.0.0");
    // The temporary Service lives until the end of this full expression, long enough for
    // call_and_wait to return.
    auto answer = call_and_wait(service(c)->commands, "updater_check");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "The update address " + c.endpoint + " " + rule);
    // Zero requests shows the endpoint was refused before any connection was made.
    EXPECT_EQ(host.requests("/latest.json"), 0);

    publish_url("0.2.0", signature, elsewhere);
    answer = call_and_wait(service(config())->commands, "updater_check");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              "The update feed's entry for linux-x86_64 has a url that is not https (plain http only for 127.0.0.1, "
              "[::1] and localhost).");

    // /moved answers 302 to the refused address. The updater must fetch /moved once and stop
    // there, never requesting /app.zst.
    host.put("/moved", {"moved", ReleaseHost::Serve::Whole, 302, elsewhere});
    publish("0.2.0", signature, "/moved");
    auto installed = call_and_wait(service(config())->commands, "updater_download_and_install");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "The release host redirected the update to " + elsewhere + ", which " + rule);
    EXPECT_EQ(host.requests("/moved"), 1);
    EXPECT_EQ(host.requests("/app.zst"), 0);
    expect_untouched();
}

TEST_F(UpdaterTest, RedirectsBetweenAllowedAddressesAreFollowed) {
    auto [archive, signature] = signed_archive(*key);
    host.put("/app.zst", {archive});
    // The redirect goes to localhost, one of the allowed plain-http names, so it is followed.
    host.put("/moved", {"moved", ReleaseHost::Serve::Whole, 302, with_host(host.url("/app.zst"), "localhost")});
    publish("0.2.0", signature, "/moved");
    auto s = service(config());
    EXPECT_EQ(call_and_wait(s->commands, "updater_download_and_install"), "null");
    EXPECT_EQ(read_text(exe), new_exe);
    // The redirect's own body is neither counted nor kept.
    auto events = shell.wait_events(1);
    ASSERT_FALSE(events.empty());
    // contentLength is the archive's size, not that of the 5-byte "moved" body.
    EXPECT_EQ(events.front().payload,
              R"({"event":"Started","data":{"contentLength":)" + std::to_string(archive.size()) + "}}");
}

}  // namespace

namespace {

// The local Host named host hides the fixture's ReleaseHost member, which is why the expected
// address comes from host_url. The feed was never published, so the check gets 404.
TEST_F(UpdaterTest, TheHostRegistersTheUpdaterAmongItsServices) {
    Host host(shell, config());
    host.register_services();
    EXPECT_TRUE(host.commands().has("updater_check"));
    EXPECT_TRUE(host.commands().has("updater_download_and_install"));
    // Nothing is published yet.
    auto answer = call_and_wait(host.commands(), "updater_check");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              "The release host answered HTTP 404 for the update feed (" + host_url("/latest.json") + ").");
}

}  // namespace
