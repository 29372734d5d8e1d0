/*
 * Checks how a link URI is split into a target for its kind of link, and that text which does not
 * fit is refused with an explanation.
 */
#include "comm/link_uri.h"

#include <gtest/gtest.h>

namespace {

// std::get throws if the target holds another kind, so each line checks the kind as well as the
// value. The brackets around an IPv6 host are removed, and an empty USB serial is valid.
TEST(LinkUriTest, ParsesEveryKind) {
    auto lTcp = Comm::parseLinkUri("tcp://127.0.0.1:5555");
    ASSERT_TRUE(lTcp.ok);
    EXPECT_EQ(std::get<Comm::TcpTarget>(lTcp.target).host, "127.0.0.1");
    EXPECT_EQ(std::get<Comm::TcpTarget>(lTcp.target).port, 5555);

    auto lTcp6 = Comm::parseLinkUri("tcp://[::1]:80");
    ASSERT_TRUE(lTcp6.ok);
    EXPECT_EQ(std::get<Comm::TcpTarget>(lTcp6.target).host, "::1");

    auto lUsb = Comm::parseLinkUri("usb://");
    ASSERT_TRUE(lUsb.ok);
    EXPECT_EQ(std::get<Comm::UsbTarget>(lUsb.target).serial, "");
    auto lUsbSerial = Comm::parseLinkUri("usb://001653AABBCC");
    ASSERT_TRUE(lUsbSerial.ok);
    EXPECT_EQ(std::get<Comm::UsbTarget>(lUsbSerial.target).serial, "001653AABBCC");

    auto lBt = Comm::parseLinkUri("bt://MY NXT");
    ASSERT_TRUE(lBt.ok);
    EXPECT_EQ(std::get<Comm::BluetoothTarget>(lBt.target).nameOrAddress, "MY NXT");

    auto lSerial = Comm::parseLinkUri("serial:///dev/rfcomm0");
    ASSERT_TRUE(lSerial.ok);
    EXPECT_EQ(std::get<Comm::SerialTarget>(lSerial.target).path, "/dev/rfcomm0");

    EXPECT_TRUE(std::holds_alternative<Comm::SimTarget>(Comm::parseLinkUri("sim://").target));
}

// Ports run from 1 to 65535, so 0 and 65536 are the nearest refused values. The scheme must be in
// lower case.
TEST(LinkUriTest, RefusesWhatDoesNotParse) {
    const char* lBad[] = {"",          "tcp://",         "tcp://host",    "tcp://host:",
                          "tcp://:80", "tcp://host:0",   "tcp://h:65536", "tcp://h:8x",
                          "usb://zz",  "serial://",      "http://x",      "sim://extra",
                          "TCP://h:1", "tcp://h:1234567"};
    for (const char* lUri : lBad) {
        const auto lParsed = Comm::parseLinkUri(lUri);
        EXPECT_FALSE(lParsed.ok) << lUri;
        EXPECT_FALSE(lParsed.error.empty()) << lUri;
    }
}

} // namespace
