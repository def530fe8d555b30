#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "AppTestSupport.h"
#include "app/ProtectedData.h"

namespace brinvale {
namespace {

using testing::ModeOf;
using testing::U8;

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) text += {digits[c >> 4], digits[c & 15]};
    return text;
}

class ProtectedDataTest : public testing::TSettingsRootTest {};

// RFC 4231 test cases 1, 2 and 6 (a key longer than the block).
TEST(HMACTest, RFC4231Vectors) {
    EXPECT_EQ(Hex(HMACSHA256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(Hex(HMACSHA256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Hex(HMACSHA256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST_F(ProtectedDataTest, RoundTripOfAnyText) {
    const std::vector<std::u16string> texts = {
        u"", u"p", u"exactly16bytes!!", u"caf\u00e9 \u4e2d\u6587 \U0001F600", std::u16string(u"nul\0inside", 10),
        u"lone \xD800 surrogate", std::u16string(1000, u'x'),
    };
    for (const auto& text : texts) {
        const std::u16string stored = ProtectText(text, u"openpassword");
        EXPECT_TRUE(IsProtectedText(stored));
        EXPECT_EQ(UnprotectText(stored, u"openpassword"), text) << U8(text);
    }
    // A fresh IV every time: the same text never gives the same value twice.
    EXPECT_NE(ProtectText(u"same", u"p"), ProtectText(u"same", u"p"));
}

TEST_F(ProtectedDataTest, TheKeyFileIsPrivate) {
    ProtectText(u"x", u"p");
    const auto key = ProtectionKeyPath();
    EXPECT_EQ(key, UserFolder() / "protection.key");
    EXPECT_EQ(std::filesystem::file_size(key), 32u);
    EXPECT_EQ(ModeOf(key), 0600u);
    EXPECT_EQ(ModeOf(UserFolder()), 0700u);

    const std::u16string stored = ProtectText(u"secret", u"p");
    ::chmod(key.c_str(), 0644);
    EXPECT_THROW(UnprotectText(stored, u"p"), EProtectedDataError) << "a key others may read is not used";
    EXPECT_THROW(ProtectText(u"x", u"p"), EProtectedDataError);
    ::chmod(key.c_str(), 0600);
    EXPECT_EQ(UnprotectText(stored, u"p"), u"secret");
}

TEST_F(ProtectedDataTest, AChangedValueDoesNotRead) {
    const std::u16string stored = ProtectText(u"the password", u"p");
    const size_t body = kProtectedPrefix.size();
    const size_t length = stored.size() - body;
    // Positions in the IV, the ciphertext and the tag; each change alters whole decoded bytes.
    for (const size_t at : {body, body + 30, body + length / 2, stored.size() - 10}) {
        std::u16string changed = stored;
        changed[at] = changed[at] == u'A' ? u'B' : u'A';
        EXPECT_THROW(UnprotectText(changed, u"p"), EProtectedDataError) << at;
    }
    for (const std::u16string& damaged : {std::u16string(kProtectedPrefix), stored.substr(0, stored.size() - 4),
                                          stored + u"AAAA", stored.substr(0, body) + u"!!!!" + stored.substr(body + 4),
                                          std::u16string(kProtectedPrefix) + std::u16string(200000, u'A')})
        EXPECT_THROW(UnprotectText(damaged, u"p"), EProtectedDataError);
}

TEST_F(ProtectedDataTest, AValueBelongsToItsPurposeAndItsKey) {
    const std::u16string stored = ProtectText(u"open", u"openpassword");
    EXPECT_THROW(UnprotectText(stored, u"ownerpassword"), EProtectedDataError);

    std::filesystem::remove(ProtectionKeyPath());
    EXPECT_THROW(UnprotectText(stored, u"openpassword"), EProtectedDataError);
    EXPECT_FALSE(std::filesystem::exists(ProtectionKeyPath())) << "reading never makes a key";
    ProtectText(u"other", u"openpassword");  // a new key
    EXPECT_THROW(UnprotectText(stored, u"openpassword"), EProtectedDataError);
}

TEST_F(ProtectedDataTest, PlainTextReadsAsItIs) {
    for (const std::u16string text : {u"", u"plain", u"{BrinvaleProtected:2}x", u"BrinvaleProtected:1}"})
        EXPECT_EQ(UnprotectText(text, u"p"), text);
    EXPECT_FALSE(std::filesystem::exists(ProtectionKeyPath()));
}

TEST_F(ProtectedDataTest, ADamagedKeyFileIsRefused) {
    testing::WriteFile(UserFolder() / "protection.key", "short");
    ::chmod((UserFolder() / "protection.key").c_str(), 0600);
    EXPECT_THROW(ProtectText(u"x", u"p"), EProtectedDataError);
}

}  // namespace
}  // namespace brinvale
