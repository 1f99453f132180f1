/*
 * Converts bytes to and from standard and URL-safe Base64 text. Encoding packs each three bytes
 * into a 24-bit number and emits four 6-bit symbols, padding a final one- or two-byte group with
 * "=". Decoding looks symbols up in a 256-entry reverse table built at compile time. It refuses
 * wrong lengths, unknown symbols, misplaced padding and nonzero leftover bits. The URL-safe pair
 * translate the alphabet and padding, then call the standard functions, so both share one set of
 * decoding rules.
 */
#include "base/base64.hpp"

#include <array>

namespace kelvane {

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its alphabet position and every other byte to -1. "=" also stays -1, so
// padding is accepted only where base64_decode checks for it explicitly.
constexpr std::array<int, 256> make_values() {
    std::array<int, 256> v{};
    for (auto& x : v) x = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    return v;
}
constexpr auto kValues = make_values();
}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Four symbols per started group of three bytes: 4 input bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        // One leftover byte gives two symbols and "=="; two give three symbols and "=". For "M", n
        // is 0x4D0000, which yields 19 ("T") and 16 ("Q"), so the result is "TQ==".
        out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return fail("invalid length " + std::to_string(text.size()));
    std::size_t pad = 0;
    // Only the last group may carry padding. An earlier "=" falls inside a group whose symbol
    // count stays 4, and kValues maps it to -1. Empty text passes and yields an empty string.
    if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t symbols = last ? 4 - pad : 4;
        unsigned n = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            // Positions past the symbol count must hold "=". In "T===", pad is 2, so position 1 is
            // looked up in kValues and fails.
            int v = j < symbols ? kValues[static_cast<unsigned char>(c)] : (c == '=' ? 0 : -1);
            if (v < 0)
                return fail("invalid byte " + std::to_string(static_cast<unsigned char>(c)) + " at offset " +
                            std::to_string(i + j));
            n = n << 6 | static_cast<unsigned>(v);
        }
        // Two symbols hold 12 bits, enough for one byte; three hold 18, enough for two.
        out += static_cast<char>(n >> 16 & 0xff);
        if (symbols > 2) out += static_cast<char>(n >> 8 & 0xff);
        if (symbols > 3) out += static_cast<char>(n & 0xff);
        // Bits below the last whole byte must be zero, or two texts would decode alike.
        if ((symbols == 2 && (n & 0xffff)) || (symbols == 3 && (n & 0xff)))
            return fail("invalid last symbol at offset " + std::to_string(i + symbols - 1));
    }
    return out;
}

std::string base64url_encode(std::string_view bytes) {
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    // Drops the padding and swaps "+" and "/" for "-" and "_".
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

Result<std::string> base64url_decode(std::string_view text) {
    // A length of 4k+1 cannot come from any byte count. Lengths 4k+2 and 4k+3 are final groups
    // whose padding was stripped.
    if (text.size() % 4 == 1) return fail("invalid length " + std::to_string(text.size()));
    std::string standard;
    standard.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' || c == '/' || c == '=')
            return fail("invalid byte " + std::to_string(static_cast<unsigned char>(c)) + " at offset " +
                        std::to_string(i));
        standard += c == '-' ? '+' : c == '_' ? '/' : c;
    }
    // Restores padding so the standard decoder applies its checks: 6 symbols get two "=".
    standard.append((4 - standard.size() % 4) % 4, '=');
    return base64_decode(standard);
}

}  // namespace kelvane
