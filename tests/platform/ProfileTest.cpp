#include <gtest/gtest.h>

#include "platform/PlatformProfile.h"
#include "platform/PlatformRegistry.h"
#include "platform/PlatformTestSupport.h"

namespace brinvale {

// Lets a failing comparison show the printers.
void PrintTo(const TPrinterInfo& printer, std::ostream* out) {
    *out << Utf16ToUtf8(printer.Name) << "=" << Utf16ToUtf8(printer.Driver) << "," << Utf16ToUtf8(printer.Port);
}

namespace {

using testing::ModeOf;
using testing::ReadFile;
using testing::WriteFile;

class ProfileTest : public testing::TSettingsRootTest {
protected:
    std::filesystem::path WinIni() const { return UserFolder() / "win.ini"; }
};

TEST_F(ProfileTest, NoWinIniMeansNoPrintersAndDefaults) {
    EXPECT_TRUE(GetInstalledPrinters().empty());
    EXPECT_EQ(GetDefaultPrinterName(), u"");
    EXPECT_EQ(GetProfileString(u"windows", u"device", u"fallback"), u"fallback");
    BroadcastWinIniChange(u"windows");
    EXPECT_FALSE(std::filesystem::exists(WinIni()));
}

TEST_F(ProfileTest, PrintersAndTheDefaultAsWindowsListsThem) {
    WriteFile(WinIni(),
              "; printers of this machine\r\n"
              "[windows]\r\n"
              "load=\r\n"
              "device = Office Laser,hpijs,lpt1:\r\n"
              "\r\n"
              "[Devices]\r\n"
              "Office Laser=hpijs,lpt1:\r\n"
              "BrinvalePDF Writer = brinvale , BRINVALE: \r\n"
              "  Bare Printer=\r\n"
              "office laser=other,other:\r\n"
              "no equals sign here\r\n"
              "Quoted=\"winspool,Ne00:\"\r\n"
              "Comma Port=drv,COM1:,9600\r\n"
              "[devices]\r\n"
              "Late=drv,late:\r\n"
              "[PrinterPorts]\r\n"
              "Not A Device=winspool,Ne01:,15,45\r\n");
    const std::vector<TPrinterInfo> expected = {
        {u"Office Laser", u"hpijs", u"lpt1:"},
        {u"BrinvalePDF Writer", u"brinvale", u"BRINVALE:"},
        {u"Bare Printer", u"", u""},
        {u"Quoted", u"winspool", u"Ne00:"},
        {u"Comma Port", u"drv", u"COM1:,9600"},
        {u"Late", u"drv", u"late:"},
    };
    EXPECT_EQ(GetInstalledPrinters(), expected);
    EXPECT_EQ(GetDefaultPrinterName(), u"Office Laser");
    EXPECT_EQ(GetProfileString(u"WINDOWS", u"Device", u""), u"Office Laser,hpijs,lpt1:");
    EXPECT_EQ(GetProfileString(u"windows", u"load", u"x"), u"") << "present but empty is not missing";
}

TEST_F(ProfileTest, SelectingTheDefaultPrinterRewritesOnlyItsLine) {
    const std::string before =
        "; keep me\n"
        "[windows]\n"
        "Device=Office Laser,hpijs,lpt1:\n"
        "Spooler=yes\n"
        "\n"
        "[Devices]\n"
        "Office Laser=hpijs,lpt1:\n"
        "BrinvalePDF Writer=brinvale,BRINVALE:\n";
    WriteFile(WinIni(), before);
    ASSERT_TRUE(WriteProfileString(u"windows", u"device", u"BrinvalePDF Writer,brinvale,BRINVALE:"));
    EXPECT_EQ(GetDefaultPrinterName(), u"BrinvalePDF Writer");
    std::string after = before;
    after.replace(after.find("Device=Office Laser,hpijs,lpt1:"), 31, "Device=BrinvalePDF Writer,brinvale,BRINVALE:");
    EXPECT_EQ(ReadFile(WinIni()), after);

    ASSERT_TRUE(WriteProfileString(u"Windows", u"NewKey", u"1"));
    ASSERT_TRUE(WriteProfileString(u"Ports", u"BRINVALE:", u""));
    EXPECT_EQ(ReadFile(WinIni()),
              "; keep me\n[windows]\nDevice=BrinvalePDF Writer,brinvale,BRINVALE:\nSpooler=yes\nNewKey=1\n\n"
              "[Devices]\nOffice Laser=hpijs,lpt1:\nBrinvalePDF Writer=brinvale,BRINVALE:\n\n[Ports]\nBRINVALE:=\n");
    EXPECT_EQ(GetProfileString(u"ports", u"brinvale:", u"missing"), u"");
}

TEST_F(ProfileTest, AFreshWinIniIsMadeBesideTheUserHive) {
    ASSERT_TRUE(WriteProfileString(u"windows", u"device", u"BrinvalePDF Writer,,"));
    EXPECT_EQ(ReadFile(WinIni()), "[windows]\ndevice=BrinvalePDF Writer,,\n");
    EXPECT_EQ(ModeOf(WinIni()), 0600u);
    EXPECT_EQ(GetDefaultPrinterName(), u"BrinvalePDF Writer");
}

TEST_F(ProfileTest, EntriesThatCannotBeOneLineAreRefused) {
    struct TCase {
        std::u16string_view Section, Key, Value;
    };
    const TCase cases[] = {
        {u"", u"device", u"x"},           {u"windows", u"", u"x"},          {u"  ", u"device", u"x"},
        {u"windows", u"dev\nice", u"x"},  {u"windows", u"device", u"a\nb"}, {u"windows", u"device", u"a\rb"},
        {u"win]dows", u"device", u"x"},   {u"windows", u"a=b", u"x"},       {u"windows", u"[fake]", u"x"},
        {u"windows", u";comment", u"x"},  {u"win\ndows", u"device", u"x"},
        {u"windows", u"device", std::u16string_view(u"a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(WriteProfileString(c.Section, c.Key, c.Value))
            << Utf16ToUtf8(c.Section) << " / " << Utf16ToUtf8(c.Key) << " / " << Utf16ToUtf8(c.Value);
    EXPECT_FALSE(std::filesystem::exists(WinIni()));
}

}  // namespace
}  // namespace brinvale
