/*
 * Checks parse_version and compare_versions against semantic-versioning rules: ordering with
 * prerelease identifiers, build metadata that does not count, and refusal of malformed text.
 */
#include <gtest/gtest.h>

#include "updater/version.hpp"

using namespace kelvane;

namespace {

TEST(SemanticVersion, OrdersAsSemanticVersioningDoes) {
    // Each is lower than the next.
    const char* ascending[] = {"0.1.0",        "0.1.1-alpha",   "0.1.1-alpha.1", "0.1.1-alpha.beta",
                               "0.1.1-beta.2", "0.1.1-beta.11", "0.1.1-rc.1",    "0.1.1",
                               "0.2.0",        "0.10.0",        "1.0.0",         "10.0.0"};
    // Compares each adjacent pair in both directions. This covers beta.2 before beta.11 compared
    // as numbers, alpha.1 before alpha.beta, and a prerelease below its release.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = parse_version(ascending[i]), b = parse_version(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
        EXPECT_TRUE(compare_versions(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(compare_versions(*b, *a) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
}

TEST(SemanticVersion, IgnoresBuildMetadata) {
    auto a = parse_version("1.2.3+build.7"), b = parse_version("1.2.3");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(compare_versions(*a, *b) == 0);
}

TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion) {
    // Refused forms include leading zeros, empty prerelease or build parts, an empty identifier, a
    // non-ASCII character, and a 20-digit major number.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                             "1.2.3-a..b", "1.2.x", "-1.2.3", "1.2.3-é", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_version(text)) << text;
}

}  // namespace
