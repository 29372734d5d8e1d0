/*
 * Pins down how link URIs are read: which target type and fields a scheme yields, which texts are
 * refused, and how a key is kept out of messages. The parser reports through its result: ok
 * decides whether target or error is the part to look at, so ok is asserted before std::get reads
 * the target.
 */
#include "links/link_uri.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkUriTest, ParsesEveryKind) {
    auto lTcp = Comm::parseLinkUri("tcp://127.0.0.1:5555");
    ASSERT_TRUE(lTcp.ok);
    EXPECT_EQ(std::get<Comm::TcpTarget>(lTcp.target).host, "127.0.0.1");
    EXPECT_EQ(std::get<Comm::TcpTarget>(lTcp.target).port, 5555);
    EXPECT_FALSE(std::get<Comm::TcpTarget>(lTcp.target).bluetooth);
    // Brackets mark off the IPv6 host, so its own colons are not taken for the port separator:
    // [::1]:5555 gives ::1 and 5555.
    auto lTcpBt = Comm::parseLinkUri("tcp://[::1]:5555?bt");
    ASSERT_TRUE(lTcpBt.ok);
    EXPECT_EQ(std::get<Comm::TcpTarget>(lTcpBt.target).host, "::1");
    EXPECT_EQ(std::get<Comm::TcpTarget>(lTcpBt.target).port, 5555);
    EXPECT_TRUE(std::get<Comm::TcpTarget>(lTcpBt.target).bluetooth);

    auto lTcp6 = Comm::parseLinkUri("tcp://[::1]:80");
    ASSERT_TRUE(lTcp6.ok);
    EXPECT_EQ(std::get<Comm::TcpTarget>(lTcp6.target).host, "::1");

    // Leaving out the serial number is valid and leaves serial empty; openUsbLink then takes the
    // first brick that opens.
    auto lUsb = Comm::parseLinkUri("usb://");
    ASSERT_TRUE(lUsb.ok);
    EXPECT_EQ(std::get<Comm::UsbTarget>(lUsb.target).serial, "");
    auto lUsbSerial = Comm::parseLinkUri("usb://001653AABBCC");
    ASSERT_TRUE(lUsbSerial.ok);
    EXPECT_EQ(std::get<Comm::UsbTarget>(lUsbSerial.target).serial, "001653AABBCC");

    auto lBt = Comm::parseLinkUri("bt://MY NXT");
    ASSERT_TRUE(lBt.ok);
    EXPECT_EQ(std::get<Comm::BluetoothTarget>(lBt.target).nameOrAddress, "MY NXT");

    // The third slash belongs to the path.
    auto lSerial = Comm::parseLinkUri("serial:///dev/rfcomm0");
    ASSERT_TRUE(lSerial.ok);
    EXPECT_EQ(std::get<Comm::SerialTarget>(lSerial.target).path, "/dev/rfcomm0");

    EXPECT_TRUE(std::holds_alternative<Comm::SimTarget>(Comm::parseLinkUri("sim://").target));
}

TEST(LinkUriTest, RefusesWhatDoesNotParse) {
    const char* lBad[] = {"",
                          "tcp://",
                          "tcp://host",
                          "tcp://host:",
                          "tcp://:80",
                          "tcp://host:0",
                          "tcp://h:65536",
                          "tcp://h:8x",
                          "usb://zz",
                          "serial://",
                          "http://x",
                          "sim://extra",
                          "TCP://h:1",
                          "tcp://h:1234567",
                          "tcp://h:1?",
                          "tcp://h:1?bluetooth",
                          "tcp://h:1?bt?bt",
                          "tcp://h?bt"};
    for (const char* lUri : lBad) {
        const auto lParsed = Comm::parseLinkUri(lUri);
        EXPECT_FALSE(lParsed.ok) << lUri;
        EXPECT_FALSE(lParsed.error.empty()) << lUri;
    }
}

// A key rides in the query beside ?bt, in either order; a bad key or a repeated part is refused
// and no message ever quotes the key.
TEST(LinkUriTest, TakesAServersKeyAndNeverQuotesIt) {
    struct Case {
        const char* uri;
        bool bluetooth;
        const char* key;
    };
    // The first key has 12 characters, the shortest length accepted; the second shows that - . _ ~
    // and digits are allowed.
    const Case kGood[] = {{"tcp://h:1?key=abcdefghijkl", false, "abcdefghijkl"},
                          {"tcp://h:1?bt&key=A-b.C_d~E0123", true, "A-b.C_d~E0123"},
                          {"tcp://h:1?key=abcdefghijkl&bt", true, "abcdefghijkl"}};
    for (const Case& lCase : kGood) {
        const auto lParsed = Comm::parseLinkUri(lCase.uri);
        ASSERT_TRUE(lParsed.ok) << lCase.uri << ": " << lParsed.error;
        EXPECT_EQ(std::get<Comm::TcpTarget>(lParsed.target).bluetooth, lCase.bluetooth);
        EXPECT_EQ(std::get<Comm::TcpTarget>(lParsed.target).key, lCase.key);
    }
    // secretshort has 11 characters, one too few; % and / are outside the key alphabet, and an
    // empty query part, as after bt&, is refused too.
    const char* kBad[] = {"tcp://h:1?key=secretshort",
                          "tcp://h:1?key=secret%20words",
                          "tcp://h:1?key=secret/words1",
                          "tcp://h:1?key=",
                          "tcp://h:1?key=abcdefghijkl&key=abcdefghijkl",
                          "tcp://h:1?bt&bt",
                          "tcp://h:1?bt&",
                          "tcp://h:1?&bt"};
    for (const char* lUri : kBad) {
        const auto lParsed = Comm::parseLinkUri(lUri);
        EXPECT_FALSE(lParsed.ok) << lUri;
        // Bites on the first three URIs, whose keys contain the word searched for.
        EXPECT_EQ(lParsed.error.find("secret"), std::string::npos) << lParsed.error;
    }
    // 64 characters is the longest key accepted.
    EXPECT_EQ(Comm::parseLinkUri("tcp://h:1?key=" + std::string(65, 'k')).ok, false);
    EXPECT_EQ(Comm::parseLinkUri("tcp://h:1?key=" + std::string(64, 'k')).ok, true);
}

TEST(LinkUriTest, AKeyIsHiddenWhereAUriIsShown) {
    EXPECT_EQ(Comm::withoutKey("tcp://h:1?key=abcdefghijkl"), "tcp://h:1?key=***");
    EXPECT_EQ(Comm::withoutKey("tcp://h:1?key=abcdefghijkl&bt"), "tcp://h:1?key=***&bt");
    EXPECT_EQ(Comm::withoutKey("tcp://h:1?bt&key=abcdefghijkl"), "tcp://h:1?bt&key=***");
    // Here key= is part of a Bluetooth name, not of a query, so the text must come back unchanged.
    EXPECT_EQ(Comm::withoutKey("bt://monkey=1"), "bt://monkey=1");
    EXPECT_EQ(Comm::withoutKey("usb://"), "usb://");
}

// connectBluetooth(name) hands the transport Windows-1252, as the brick keeps its name; a URI is
// UTF-8. Both must end up comparing the same bytes with what the brick announces.
TEST(LinkUriTest, ABrickNameIsTakenInTheBricksCodePage) {
    // The accented e arrives as C3 A9 and leaves as E9, the euro sign arrives as E2 82 AC and
    // leaves as 80: nine bytes become six.
    const auto lBt = Comm::parseLinkUri("bt://Caf\xC3\xA9 \xE2\x82\xAC");
    ASSERT_TRUE(lBt.ok);
    EXPECT_EQ(std::get<Comm::BluetoothTarget>(lBt.target).nameOrAddress, "Caf\xE9 \x80");
}

TEST(LinkUriTest, AnEndlessUriIsCutInItsMessage) {
    const std::string lUri = "nonsense" + std::string(100000, 'x');
    const auto lParsed = Comm::parseLinkUri(lUri);
    EXPECT_FALSE(lParsed.ok);
    // The message quotes the start of the 100008 characters, then an ellipsis and the closing
    // quote, so a huge argument cannot flood the output.
    EXPECT_LT(lParsed.error.size(), 200u);
    EXPECT_NE(lParsed.error.find("nonsensexxx"), std::string::npos);
    EXPECT_NE(lParsed.error.find("...'"), std::string::npos);
}

} // namespace
