#include <gtest/gtest.h>

#include "release_host.hpp"
#include "updater/minisign.hpp"

using namespace kelvane;
using namespace kelvane::testing;

namespace {

TEST(MinisignSignature, ReadsBothFormsTheProgramWrites) {
    require_minisign();
    TempDir tmp;
    MinisignKey key(tmp.path(), "k");
    write_text(tmp.path() / "file", "some bytes");
    auto public_key = parse_public_key_setting(key.setting());
    ASSERT_TRUE(public_key) << public_key.error();
    for (bool legacy : {false, true}) {
        auto signature = parse_signature(key.sign(tmp.path() / "file", "kelvane 0.2.0", legacy));
        ASSERT_TRUE(signature) << signature.error();
        EXPECT_EQ(signature->prehashed, !legacy);
        EXPECT_EQ(signature->key_id, public_key->key_id);
        EXPECT_EQ(signature->trusted_comment, "kelvane 0.2.0");
        EXPECT_TRUE(verify_signature(*public_key, *signature, tmp.path() / "file")) << legacy;
        write_text(tmp.path() / "other", "some bytez");
        auto refused = verify_signature(*public_key, *signature, tmp.path() / "other");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), kSignatureDoesNotVerify);
    }
    // The key id as the program prints it in the key's comment.
    std::string pub = read_text(key.pub);
    EXPECT_NE(pub.find("minisign public key " + key_id_text(public_key->key_id) + "\n"), std::string::npos) << pub;
}

TEST(MinisignSignature, RefusesTextThatIsNotASignatureFile) {
    const std::string sig_line = base64_encode("ED" + std::string(8, 'k') + std::string(64, 's'));
    const std::string global = base64_encode(std::string(64, 'g'));
    auto file = [&](std::string a, std::string b, std::string c, std::string d) {
        return a + "\n" + b + "\n" + c + "\n" + d + "\n";
    };
    ASSERT_TRUE(parse_signature(file("untrusted comment: u", sig_line, "trusted comment: t", global)));
    const std::string cases[] = {
        "",
        file("untrusted comment: u", sig_line, "trusted comment: t", global) + "extra\n",
        file("comment: u", sig_line, "trusted comment: t", global),
        file("untrusted comment: u", sig_line, "comment: t", global),
        file("untrusted comment: u", base64_encode("EX" + std::string(72, 'k')), "trusted comment: t", global),
        file("untrusted comment: u", base64_encode("ED" + std::string(71, 'k')), "trusted comment: t", global),
        file("untrusted comment: u", sig_line, "trusted comment: t", base64_encode(std::string(63, 'g'))),
        file("untrusted comment: u", "not base64", "trusted comment: t", global),
    };
    for (auto& text : cases) {
        auto signature = parse_signature(text);
        ASSERT_FALSE(signature) << text;
        EXPECT_EQ(signature.error(), "The update's signature is not a minisign signature; it was not installed.");
    }
}

}  // namespace
