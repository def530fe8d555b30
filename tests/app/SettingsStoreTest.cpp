#include <gtest/gtest.h>

#include <filesystem>

#include "AppTestSupport.h"
#include "app/SettingsStore.h"

namespace brinvale {
namespace {

using testing::RawSetting;
using testing::U8;
using testing::WriteRawSetting;

class SettingsStoreTest : public testing::TSettingsRootTest {};

TEST(SettingsEncodingTest, Booleans) {
    const std::vector<std::pair<std::u16string, bool>> valid = {
        {u"1", true},     {u"-1", true},    {u"0", false},    {u"-0", false},    {u"0.0", false},
        {u"2.5", true},   {u"1e3", true},   {u"+1", true},    {u"True", true},   {u"tRUE", true},
        {u"FALSE", false}, {u"false", false},
    };
    for (const auto& [text, value] : valid) EXPECT_EQ(SettingToBoolean(text), value) << U8(text);
    for (const std::u16string text : {u"", u"yes", u"no", u" 1", u"1 ", u"--1", u"inf", u"nan", u"1e999", u"Truee", u"\u0661"})
        EXPECT_THROW(SettingToBoolean(text), EConvertError) << U8(text);
    EXPECT_EQ(BooleanToSetting(true), u"-1");
    EXPECT_EQ(BooleanToSetting(false), u"0");
}

TEST(SettingsEncodingTest, Integers) {
    const std::vector<std::pair<std::u16string, int32_t>> valid = {
        {u"0", 0}, {u"-5", -5}, {u"+7", 7}, {u"007", 7}, {u"2147483647", 2147483647}, {u"-2147483648", INT32_MIN},
    };
    for (const auto& [text, value] : valid) EXPECT_EQ(SettingToInteger(text), value) << U8(text);
    for (const std::u16string text : {u"", u"2147483648", u"-2147483649", u"1.5", u"abc", u" 1", u"1 ", u"0x10",
                                      u"$10", u"+-1", u"-", u"99999999999999999999"})
        EXPECT_THROW(SettingToInteger(text), EConvertError) << U8(text);
    try {
        SettingToInteger(u"abc");
        FAIL();
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'abc' is not a valid integer value");
    }
}

TEST(SettingsEncodingTest, ColoursByNameOrDollarDigits) {
    EXPECT_EQ(ColorToString(0x0000FF), u"clRed");
    EXPECT_EQ(ColorToString(0x000000), u"clBlack");
    // Red 0x99, green 0x66, blue 0x33: the digits run 00, blue, green, red.
    EXPECT_EQ(ColorToString(0x00336699), u"$00336699");
    EXPECT_EQ(ColorToString(0x00ABCDEF), u"$00ABCDEF");

    EXPECT_EQ(StringToColor(u"clRed"), 0x0000FF);
    EXPECT_EQ(StringToColor(u"CLred"), 0x0000FF);
    EXPECT_EQ(StringToColor(u"$00336699"), 0x00336699);
    EXPECT_EQ(StringToColor(u"$ff"), 0xFF);
    EXPECT_EQ(StringToColor(u"255"), 255);
    for (const std::u16string text : {u"", u"$", u"$xyz", u"$-1", u"$123456789", u"clNothing", u"red"})
        EXPECT_THROW(StringToColor(text), EConvertError) << U8(text);

    for (const TColor color : {0x000000, 0x000080, 0x00FF00, 0xFFFFFF, 0xC0DCC0, 0xA4A0A0, 0x123456, 0x00FFFFFE})
        EXPECT_EQ(StringToColor(ColorToString(color)), color) << U8(ColorToString(color));
}

TEST_F(SettingsStoreTest, WriteThenReadAndKeyCreation) {
    EXPECT_EQ(ReadSetting(u"Output", TKeyOpening::OpenExisting), u"");
    EXPECT_FALSE(TRegistry().KeyExists(kSettingsKey)) << "the settings dialog's read creates nothing";
    EXPECT_EQ(ReadSetting(u"Output", TKeyOpening::CreateWhenMissing), u"");
    EXPECT_TRUE(TRegistry().KeyExists(kSettingsKey)) << "the main window's read creates the key";

    EXPECT_TRUE(WriteSetting(u"Output", u"/home/me/pdf out"));
    EXPECT_EQ(ReadSetting(u"output"), u"/home/me/pdf out") << "names compare without letter case";
    EXPECT_EQ(RawSetting(u"Output"), u"/home/me/pdf out") << "ordinary values stay plain for the driver";
}

TEST_F(SettingsStoreTest, PasswordsAreNeverStoredInTheClear) {
    ASSERT_TRUE(WriteSetting(u"OpenPassword", u"hunter2"));
    ASSERT_TRUE(WriteSetting(u"OwnerPassword", u"s3cret owner"));
    for (const auto name : {u"OpenPassword", u"OwnerPassword"}) {
        const std::u16string raw = RawSetting(name);
        EXPECT_TRUE(raw.starts_with(u"{BrinvaleProtected:1}")) << U8(raw);
        EXPECT_EQ(raw.find(u"hunter2"), std::u16string::npos);
        EXPECT_EQ(raw.find(u"s3cret"), std::u16string::npos);
    }
    EXPECT_EQ(ReadSetting(u"OpenPassword"), u"hunter2");
    EXPECT_EQ(ReadSetting(u"OwnerPassword", TKeyOpening::OpenExisting), u"s3cret owner");
}

TEST_F(SettingsStoreTest, PlainPasswordsWrittenEarlierStillRead) {
    WriteRawSetting(u"OpenPassword", u"legacy plain");
    EXPECT_EQ(ReadSetting(u"OpenPassword"), u"legacy plain");
    EXPECT_EQ(ReadSetting(u"OwnerPassword"), u"") << "a missing password reads empty";
}

TEST_F(SettingsStoreTest, AValueOfAnotherTypeRaisesTheRegistryError) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
    registry.WriteInteger(u"Level", 3);
    EXPECT_THROW(ReadSetting(u"Level"), ERegistryException);
}

TEST_F(SettingsStoreTest, AnUnwritableHiveWritesNothingAndSaysSo) {
    // A folder where the lock file belongs: reads still work, every write fails.
    std::filesystem::create_directories(UserFolder() / "registry.hive.lock");
    EXPECT_FALSE(WriteSetting(u"Output", u"/tmp"));
    EXPECT_EQ(ReadSetting(u"Output", TKeyOpening::OpenExisting), u"");
}

}  // namespace
}  // namespace brinvale
