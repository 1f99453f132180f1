/*
 * Runs the update flow. find_release asks the feed for a release newer than the running version,
 * or newer than the version this process installed. check stores that release in found_ and
 * describes it. download_and_install streams the release into a dot-prefixed file beside the
 * executable, hashing each piece and reporting progress as it goes, then checks the minisign
 * signature and its trusted comment before installing. Two mutexes split the work: downloading_
 * admits one install at a time through try_to_lock, while state_ guards only found_ and installed_
 * and is never held across network work, so a check can answer while a download runs.
 */
#include "updater/updater.hpp"

#include <unistd.h>

#include <sodium.h>

#include "updater/install.hpp"
#include "updater/minisign.hpp"
#include "updater/version.hpp"

namespace kelvane {

namespace {

// Gathers the pieces' lengths so that a fast download sends a few events a
// second instead of one per piece.
class ProgressEvents {
public:
    // The callback is held by reference, so it must outlive this object; in download_and_install
    // both live for the whole call.
    ProgressEvents(const std::function<void(const Json&)>& event, std::chrono::milliseconds interval)
        : event_(event), interval_(interval) {}
    // Sends contentLength as null when the length is unknown, and starts the interval clock so the
    // first Progress event waits a full interval.
    void started(std::optional<std::uint64_t> length) {
        Json data = Json::object();
        data["contentLength"] = length ? Json(*length) : Json(nullptr);
        send({{"event", "Started"}, {"data", data}});
        last_ = std::chrono::steady_clock::now();
    }
    // Adds to pending_ and flushes only once interval_ has passed since the last flush: with 50 ms
    // and a piece every 10 ms, about five pieces go into one Progress event.
    void piece(std::size_t length) {
        pending_ += length;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ >= interval_) {
            flush();
            last_ = now;
        }
    }
    // Flushes what is pending before Finished, so the chunkLength values add up to every byte
    // passed to piece.
    void finished() {
        flush();
        send({{"event", "Finished"}});
    }

private:
    void flush() {
        // Skips an empty Progress event, for example when finished comes right after a flush.
        if (pending_ == 0) return;
        send({{"event", "Progress"}, {"data", {{"chunkLength", pending_}}}});
        pending_ = 0;
    }
    void send(const Json& payload) {
        if (event_) event_(payload);
    }
    const std::function<void(const Json&)>& event_;
    std::chrono::milliseconds interval_;
    std::uint64_t pending_ = 0;
    std::chrono::steady_clock::time_point last_;
};

// BLAKE2b-512 of the download, computed as it arrives.
class StreamHash {
public:
    // Unkeyed BLAKE2b with the 64-byte maximum output, the BLAKE2b-512 digest verify_signature
    // accepts for prehashed signatures.
    StreamHash() { crypto_generichash_blake2b_init(&state_, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX); }
    void add(std::string_view piece) {
        crypto_generichash_blake2b_update(&state_, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    }
    // Finalises the state, so the digest is taken once, after the last piece.
    std::string digest() {
        std::string hash(crypto_generichash_blake2b_BYTES_MAX, '\0');
        crypto_generichash_blake2b_final(&state_, reinterpret_cast<unsigned char*>(hash.data()), hash.size());
        return hash;
    }

private:
    crypto_generichash_blake2b_state state_;
};

}  // namespace

// Version 0.2.0 and platform linux-x86_64 give "kelvane 0.2.0 linux-x86_64"; download_and_install
// requires the trusted comment to equal this exactly.
std::string release_comment(std::string_view version, std::string_view platform) {
    return "kelvane " + std::string(version) + " " + std::string(platform);
}

Result<std::optional<UpdateRelease>> Updater::find_release() {
    // A key that cannot be read fails every check rather than skipping the signature.
    if (auto key = parse_public_key_setting(config_.signing_key); !key) return fail(key.error());
    std::string running;
    {
        std::lock_guard guard(state_);
        // Uses the version this process installed when there is one, so a check after an install
        // does not offer that same release again.
        running = installed_.value_or(config_.current_version);
    }
    // Runs without state_ held, so the network request blocks neither checks nor the end of an
    // install.
    auto release = fetch_feed(config_.endpoint, config_.platform, running, config_.limits);
    // Errors and "nothing newer" answers are returned unchanged.
    if (!release || !*release) return release;
    // A download that ended during the fetch may have installed this very release.
    std::lock_guard guard(state_);
    // This applies only when installed_ changed after running was read; a release no newer than
    // the new install is then reported as none, while versions that fail to parse leave the
    // release offered.
    if (installed_ && *installed_ != running) {
        auto offered = parse_version((*release)->version);
        auto now = parse_version(*installed_);
        if (offered && now && compare_versions(*offered, *now) <= 0) return std::optional<UpdateRelease>();
    }
    return release;
}

Result<Json> Updater::check() {
    auto release = find_release();
    if (!release) return fail(release.error());
    {
        std::lock_guard guard(state_);
        // Stores the answer even when it is none, so download_and_install then searches again
        // instead of installing a stale release.
        found_ = *release;
    }
    if (!*release) return Json(nullptr);
    Json offer = Json::object();
    offer["version"] = (*release)->version;
    offer["currentVersion"] = config_.current_version;
    offer["notes"] = (*release)->notes;
    offer["date"] = (*release)->date;
    // The install itself calls install_refusal again, so this flag only informs the page.
    offer["installable"] = !install_refusal(config_.executable).has_value();
    return offer;
}

Result<void> Updater::download_and_install(const std::function<void(const Json& payload)>& event) {
    // With try_to_lock, a second concurrent call fails at once instead of queueing behind the
    // running download.
    std::unique_lock running(downloading_, std::try_to_lock);
    if (!running.owns_lock()) return fail("An update is being downloaded already.");
    if (auto refusal = install_refusal(config_.executable)) return fail(refusal_text(*refusal, config_.executable));
    // The key and the signature are parsed before any byte is fetched, so a bad setting or a bad
    // signature fails early.
    auto key = parse_public_key_setting(config_.signing_key);
    if (!key) return fail(key.error());
    std::optional<UpdateRelease> release;
    {
        std::lock_guard guard(state_);
        release = found_;
    }
    if (!release) {
        auto found = find_release();
        if (!found) return fail(found.error());
        if (!*found) return fail("Kelvane is up to date; there is no update to install.");
        release = std::move(*found);
    }
    auto signature = parse_signature(release->signature);
    if (!signature) return fail(signature.error());
    // sodium_init must succeed before StreamHash uses libsodium, which is why it comes before the
    // hash is constructed.
    if (sodium_init() < 0) return fail("The signature checker could not start (libsodium).");

    ProgressEvents progress(event, config_.progress_interval);
    StreamHash hash;
    DownloadHooks hooks;
    // Both hooks capture progress and hash by reference and run only inside download_to_folder
    // during this call.
    hooks.started = [&](std::optional<std::uint64_t> length) { progress.started(length); };
    hooks.piece = [&](std::string_view piece) {
        hash.add(piece);
        progress.piece(piece.size());
    };
    // For an executable named kelvane, this passes ".kelvane.download-" as the name, in the
    // executable's own folder.
    auto name = "." + config_.executable.filename().string() + ".download-";
    auto file = download_to_folder(release->url, config_.executable.parent_path(), name, hooks, config_.limits);
    if (!file) return fail(file.error());
    progress.finished();

    auto digest = hash.digest();
    // Passes the digest gathered while streaming, so a prehashed signature is checked without
    // reading the file again.
    auto installed = verify_signature(*key, *signature, *file, &digest);
    // The feed itself is not signed: the signed comment names the release, so
    // an older signed archive cannot be passed off as a newer version.
    if (installed && signature->trusted_comment != release_comment(release->version, config_.platform))
        installed = fail("The update's signature is for another release (\"" + signature->trusted_comment +
                         "\"); it was not installed.");
    // Installs only when the signature and the trusted comment both passed.
    if (installed) installed = install_archive(*file, config_.executable);
    ::unlink(file->c_str());
    if (!installed) return fail(installed.error());
    std::lock_guard guard(state_);
    // Records the new version and drops the kept release, so later checks compare against what was
    // installed.
    installed_ = release->version;
    found_.reset();
    return {};
}

}  // namespace kelvane
