/*
 * Reads minisign public keys and signature files and checks a file against them with libsodium's
 * Ed25519. A key decodes to 42 bytes: an algorithm tag, an 8-byte key id and a 32-byte key. A
 * signature file has four lines: the second holds the tag, key id and a 64-byte signature, and the
 * fourth signs the trusted comment. verify_signature matches key ids first, then checks the global
 * signature over the signature plus the trusted comment, and only then checks the file, either
 * directly for "Ed" or through its 64-byte BLAKE2b hash for "ED". sodium_ready must succeed before
 * any libsodium call.
 */
#include "updater/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/base64.hpp"
#include "base/file_io.hpp"

namespace kelvane {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The static local runs sodium_init once, even across threads, and a negative status (its only
// failure) is kept and reported on every later call.
Result<void> sodium_ready() {
    static const int status = sodium_init();
    if (status < 0) return fail("The signature checker could not start (libsodium).");
    return {};
}

// Splits text into lines, "\n" or "\r\n" ended; a last line without an end counts.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // For the text a\r\nb\n the result is {a, b}. A final newline leaves the text empty and adds
    // no empty line, so a .minisig file that ends in a newline still counts as four lines.
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Copies exactly N bytes; every caller checks the decoded length first, so from always holds at
// least N bytes.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
    std::memcpy(to.data(), from.data(), N);
}

// libsodium takes unsigned bytes, so this only reinterprets the pointer.
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The file's bytes, mapped rather than read: the legacy form signs the whole
// file, so it must be at hand at once.
class MappedFile {
public:
    // The descriptor is closed on every path, since a mapping stays valid after its descriptor is
    // closed.
    static Result<MappedFile> open(const std::filesystem::path& path) {
        MappedFile mapped;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail("read " + path_text(path) + ": " + errno_text(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            int error = errno;
            ::close(fd);
            return fail("read " + path_text(path) + ": " + errno_text(error));
        }
        mapped.size_ = static_cast<std::size_t>(st.st_size);
        // mmap rejects a zero length, so an empty file stays unmapped with data_ left null.
        if (mapped.size_ > 0) {
            void* at = ::mmap(nullptr, mapped.size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (at == MAP_FAILED) {
                int error = errno;
                ::close(fd);
                return fail("read " + path_text(path) + ": " + errno_text(error));
            }
            mapped.data_ = at;
        }
        ::close(fd);
        return mapped;
    }
    // The moved-from object gets a null data_, so only one destructor calls munmap.
    MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr; }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (data_) ::munmap(data_, size_);
    }
    const unsigned char* data() const {
        // An empty file still yields a valid non-null address, paired with size 0, for the
        // signature check.
        static const unsigned char kEmpty = 0;
        return data_ ? static_cast<const unsigned char*>(data_) : &kEmpty;
    }
    std::size_t size() const { return size_; }

private:
    MappedFile() = default;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

// Bytes are printed from last to first, so the id reads as a little-endian number: an id whose
// first byte is 0x01 and whose other bytes are zero prints as 0000000000000001, which is then
// trimmed to 1.
std::string key_id_text(const MinisignKeyId& id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        text += kHex[*it >> 4];
        text += kHex[*it & 15];
    }
    // minisign prints the id as a number, without leading zeros.
    auto first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

Result<MinisignPublicKey> parse_public_key_line(std::string_view line) {
    auto raw = base64_decode(line);
    // The 2 + 8 + 32 bytes are the "Ed" algorithm tag, the key id and the Ed25519 public key.
    if (!raw || raw->size() != 2 + 8 + 32 || raw->substr(0, 2) != "Ed")
        return fail("The update signing key is not a minisign public key.");
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
    copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
    return key;
}

Result<MinisignPublicKey> parse_public_key_setting(std::string_view base64_text) {
    auto text = base64_decode(base64_text);
    if (!text) return fail("The update signing key is not Base64 text of a minisign public key.");
    auto lines = lines_of(*text);
    // The decoded setting must be exactly the two-line .pub file: an untrusted comment, then the
    // key line.
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
        return fail("The update signing key is not a minisign public key.");
    return parse_public_key_line(lines[1]);
}

Result<MinisignSignature> parse_signature(std::string_view text) {
    const std::string kBad = "The update's signature is not a minisign signature; it was not installed.";
    auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return fail(kBad);
    auto sig = base64_decode(lines[1]);
    if (!sig || sig->size() != 2 + 8 + 64) return fail(kBad);
    auto algorithm = sig->substr(0, 2);
    // "Ed" signs the file itself and "ED" signs its BLAKE2b hash; prehashed records which of the
    // two this is.
    if (algorithm != "Ed" && algorithm != "ED") return fail(kBad);
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) return fail(kBad);
    MinisignSignature out;
    out.prehashed = algorithm == "ED";
    copy_bytes(out.key_id, std::string_view(*sig).substr(2, 8));
    copy_bytes(out.signature, std::string_view(*sig).substr(10, 64));
    // The prefix is dropped here because the global signature covers only the comment text after
    // it.
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    copy_bytes(out.global_signature, *global);
    return out;
}

Result<std::string> blake2b_of_file(const std::filesystem::path& file) {
    if (auto ready = sodium_ready(); !ready) return fail(ready.error());
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("read " + path_text(file) + ": " + errno_text(errno));
    crypto_generichash_blake2b_state state;
    // The 64-byte output length matches the hash that the prehashed form signs.
    crypto_generichash_blake2b_init(&state, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX);
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return fail("read " + path_text(file) + ": " + errno_text(error));
        }
        if (n == 0) break;
        crypto_generichash_blake2b_update(&state, buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::string hash(crypto_generichash_blake2b_BYTES_MAX, '\0');
    crypto_generichash_blake2b_final(&state, reinterpret_cast<unsigned char*>(hash.data()), hash.size());
    return hash;
}

// When blake2b is not null it is taken as the file's hash, and the prehashed form then does not
// read the file; the "Ed" form always maps the file.
Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                              const std::filesystem::path& file, const std::string* blake2b) {
    if (auto ready = sodium_ready(); !ready) return fail(ready.error());
    if (signature.key_id != key.key_id) return fail(std::string(kSignedWithAnotherKey));
    // The trusted comment is signed together with the signature itself.
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    signed_comment += signature.trusted_comment;
    // Checking the global signature first means an altered trusted comment fails even when the
    // file's own signature would verify.
    if (crypto_sign_verify_detached(signature.global_signature.data(), bytes(signed_comment), signed_comment.size(),
                                    key.key.data()) != 0)
        return fail(std::string(kSignatureDoesNotVerify));
    if (signature.prehashed) {
        std::string hash;
        if (blake2b) {
            hash = *blake2b;
        } else {
            auto computed = blake2b_of_file(file);
            if (!computed) return fail(computed.error());
            hash = std::move(*computed);
        }
        if (crypto_sign_verify_detached(signature.signature.data(), bytes(hash), hash.size(), key.key.data()) != 0)
            return fail(std::string(kSignatureDoesNotVerify));
        return {};
    }
    auto mapped = MappedFile::open(file);
    if (!mapped) return fail(mapped.error());
    if (crypto_sign_verify_detached(signature.signature.data(), mapped->data(), mapped->size(), key.key.data()) != 0)
        return fail(std::string(kSignatureDoesNotVerify));
    return {};
}

}  // namespace kelvane
