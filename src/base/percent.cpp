/*
 * Percent-encodes and decodes bytes for URLs and repairs invalid UTF-8. Decoding converts only
 * complete, valid escapes and copies everything else, so it never fails. Encoding keeps the
 * unreserved ASCII set and escapes every other byte. utf8_lossy checks each multibyte sequence
 * against its lead byte's length and second-byte range. It copies valid sequences and replaces
 * each broken prefix with one U+FFFD.
 */
#include "base/percent.hpp"

namespace kelvane {

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two hex digits must follow the "%": "%4" at the end and "%zz" are copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%2f" and "%2F" both become byte 0x2F.
            out += static_cast<char>(hex_value(text[i + 1]) << 4 | hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string percent_encode(std::string_view bytes, bool encode_slash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || (c == '/' && !encode_slash);
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Digits come from kHex in upper case: byte 0xE9 becomes "%E9".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string utf8_lossy(std::string_view s) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte (which rules out
        // overlong forms, surrogates and values above U+10FFFF).
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) len = 3, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) len = 3, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) len = 4, hi = 0x8F;
        // An impossible lead byte (a continuation byte, 0xC0, 0xC1, or 0xF5 and above) gets 0 here
        // and is replaced on its own.
        std::size_t valid = len == 0 ? 0 : 1;
        while (valid > 0 && valid < len && i + valid < s.size()) {
            unsigned char b = byte(i + valid);
            // Only the second byte uses the narrowed range; later bytes take 80 to BF. For lead
            // ED, the limit 9F excludes surrogates.
            unsigned char l = valid == 1 ? lo : 0x80, h = valid == 1 ? hi : 0xBF;
            if (b < l || b > h) break;
            ++valid;
        }
        if (len > 0 && valid == len) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += kReplacement;
            // A broken sequence is replaced once and skipped by its valid prefix, so the byte that
            // broke it is examined again: E2 82 41 becomes U+FFFD, then "A".
            i += valid == 0 ? 1 : valid;
        }
    }
    return out;
}

}  // namespace kelvane
