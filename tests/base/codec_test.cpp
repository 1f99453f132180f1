/*
 * Tests the Base64, Base64url, percent and lossy UTF-8 codecs. Round trips run over 300 growing
 * byte strings, so every length modulo 3 is covered. Decoding tables check that only canonical
 * text is accepted and that each refusal gives its exact message with the offending byte and
 * offset.
 */
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/percent.hpp"

using namespace kelvane;

namespace {

struct DecodeCase {
    const char* text;
    const char* error;  // nullptr: accepted
};

// Each case with an error needs a failure with exactly that text, and each case without one needs
// success; a case that unexpectedly succeeds ends the helper, skipping the remaining cases.
void check_decoding(Result<std::string> (*decode)(std::string_view), std::initializer_list<DecodeCase> cases) {
    for (auto& c : cases) {
        auto r = decode(c.text);
        if (c.error) {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        } else {
            EXPECT_TRUE(r) << c.text << ": " << r.error();
        }
    }
}

}  // namespace

TEST(Base64, RoundTripsEveryRemainderLength) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        auto decoded = base64_decode(base64_encode(bytes));
        ASSERT_TRUE(decoded) << i;
        ASSERT_EQ(*decoded, bytes);
        // The product i * 37 wraps when converted to char, so the strings hold high bytes as well
        // as ASCII.
        bytes += static_cast<char>(i * 37);
    }
    // These two inputs put '/' and '+' into the output, pinning the standard alphabet and '='
    // padding.
    EXPECT_EQ(base64_encode("hi?"), "aGk/");
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
}

// A length that is not a multiple of four refuses with the length message even when a bad byte is
// present, as the trailing newline case shows; a last symbol with its unused bits set refuses, so
// each byte string has only one accepted encoding.
TEST(Base64, DecodingRefusesNonCanonicalText) {
    check_decoding(base64_decode, {
                                      {"", nullptr},
                                      {"aGk=", nullptr},
                                      {"aGVsbG8=", nullptr},
                                      {"aGk", "invalid length 3"},  // padding missing
                                      {"aGk=\n", "invalid length 5"},
                                      {"aG\nk", "invalid byte 10 at offset 2"},     // line break
                                      {"aGk-", "invalid byte 45 at offset 3"},      // URL-safe alphabet
                                      {"a=k=", "invalid byte 61 at offset 1"},      // padding inside
                                      {"aGl=", "invalid last symbol at offset 2"},  // unused bits set
                                      {"aR==", "invalid last symbol at offset 1"},
                                      {"====", "invalid byte 61 at offset 0"},
                                      {"aGk=aGk=", "invalid byte 61 at offset 3"},  // padding before the end
                                  });
}

TEST(Base64Url, RoundTripsWithoutPaddingAndRefusesTheStandardAlphabet) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        std::string text = base64url_encode(bytes);
        // No '+', '/' or '=' may appear in any encoding.
        ASSERT_EQ(text.find_first_of("+/="), std::string::npos) << text;
        auto decoded = base64url_decode(text);
        ASSERT_TRUE(decoded) << i << ": " << decoded.error();
        ASSERT_EQ(*decoded, bytes);
        bytes += static_cast<char>(i * 37);
    }
    // The bytes that give "+/8=" in standard Base64 give "-_8" here, without padding.
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
    check_decoding(base64url_decode, {
                                         {"-_8", nullptr},
                                         {"aGk", nullptr},
                                         {"aGk=", "invalid byte 61 at offset 3"},  // padded
                                         {"+/8", "invalid byte 43 at offset 0"},
                                         {"aGl", "invalid last symbol at offset 2"},
                                         {"aGVsb", "invalid length 5"},
                                         {"aG k", "invalid byte 32 at offset 2"},
                                     });
}

// Malformed or short escapes stay as written and '+' is not a space; in "%%41" the first '%' stays
// and "%41" decodes.
TEST(Percent, DecodesOnlyWellFormedEscapes) {
    const std::pair<const char*, const char*> cases[] = {
        {"a%20b", "a b"}, {"%2f%2F", "//"}, {"100%", "100%"}, {"%zz", "%zz"},
        {"%4", "%4"},     {"a+b", "a+b"},   {"%%41", "%A"},   {"%e2%80%94", "\xE2\x80\x94"},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

// The flag decides whether '/' is escaped too; '~', '_', '-' and '.' stay, and escapes use
// upper-case hex.
TEST(Percent, EncodesAllButUnreservedBytes) {
    EXPECT_EQ(percent_encode("a b/c~d_e-f.g", false), "a%20b/c~d_e-f.g");
    EXPECT_EQ(percent_encode("a/b", true), "a%2Fb");
    EXPECT_EQ(percent_encode("\xC3\xA9'", false), "%C3%A9%27");
}

// Each rejected run becomes the replacement character: a truncated sequence becomes one, while the
// overlong, surrogate and last cases get one replacement per byte.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x80", "\xEF\xBF\xBD"},                              // truncated: one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}
