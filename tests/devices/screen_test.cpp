// The screen's bitmap in the display's byte order, screenshots and button presses over a link
// onto the virtual brick.
#include "counting_link.h"

#include <ostrel/brick_modules.h>
#include <ostrel/screen.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/virtual_brick.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>

namespace {

// The byte index is 100 * (y / 8) + x and the bit is y % 8. Byte 250, bit 5 is page 2, column 50,
// so x = 50 and y = 2 * 8 + 5 = 21; byte 799, bit 7 is the bottom right corner (99, 63).
TEST(ScreenBitmapTest, BytesMapOntoPixelsPageByPageColumnByColumnBitZeroOnTop) {
    struct Case {
        int byte;
        int bit;
        int x;
        int y;
    };
    const Case kCases[] = {
        {0, 0, 0, 0},    {0, 7, 0, 7},     {1, 0, 1, 0},    {99, 0, 99, 0},   {100, 0, 0, 8},
        {100, 3, 0, 11}, {250, 5, 50, 21}, {700, 0, 0, 56}, {799, 7, 99, 63},
    };
    for (const Case& lCase : kCases) {
        Ostrel::ScreenBitmap::Pages lPages{};
        lPages[static_cast<std::size_t>(lCase.byte)] = static_cast<std::uint8_t>(1u << lCase.bit);
        const Ostrel::ScreenBitmap lBitmap(lPages);
        // Counting over the whole bitmap catches a bit that shows up in a second place, which a
        // look at the expected pixel alone would miss.
        int lDark = 0;
        for (int lY = 0; lY < Ostrel::ScreenBitmap::kHeight; ++lY) {
            for (int lX = 0; lX < Ostrel::ScreenBitmap::kWidth; ++lX) {
                lDark += lBitmap.pixel(lX, lY) ? 1 : 0;
            }
        }
        EXPECT_EQ(lDark, 1) << "byte " << lCase.byte;
        EXPECT_TRUE(lBitmap.pixel(lCase.x, lCase.y)) << "byte " << lCase.byte;

        Ostrel::ScreenBitmap lDrawn;
        lDrawn.setPixel(lCase.x, lCase.y, true);
        EXPECT_EQ(lDrawn, lBitmap) << "byte " << lCase.byte;
    }
    // Coordinates outside the bitmap are ignored on writing and read as light. Without a range
    // check, (100, 0) would compute to byte 100 and darken (0, 8), and (0, 64) would reach byte
    // 800, one past the end.
    Ostrel::ScreenBitmap lEdge;
    lEdge.setPixel(100, 0, true);
    lEdge.setPixel(-1, 5, true);
    lEdge.setPixel(0, 64, true);
    EXPECT_EQ(lEdge, Ostrel::ScreenBitmap());
    EXPECT_FALSE(lEdge.pixel(-1, 0));
}

// Member order matters: the initializer of transport uses brick and readIoMaps, and screen uses
// transport, so each must be declared after what it needs.
struct ScreenOnVirtualBrick : ::testing::Test {
    std::shared_ptr<Sim::VirtualBrick> brick =
        std::make_shared<Sim::VirtualBrick>(std::make_shared<Sim::ManualClock>());
    int readIoMaps = 0;
    std::shared_ptr<Comm::SerialCommunication> transport = [this] {
        auto lTransport = std::make_shared<Comm::SerialCommunication>();
        lTransport->openLink(
            std::make_unique<OstrelTest::CountingLink>(Sim::makeLink(brick), 0x94, readIoMaps));
        return lTransport;
    }();
    Ostrel::Screen screen{transport};
};

// 55 bytes of an IO map fit a 64-byte USB reply, 119 a 128-byte Bluetooth one.
TEST_F(ScreenOnVirtualBrick, AScreenshotIsTheDisplayMemoryReadInAsFewExchangesAsTheLinkAllows) {
    Ostrel::ScreenBitmap::Pages lPicture{};
    for (std::size_t lIndex = 0; lIndex < lPicture.size(); ++lIndex) {
        // Since 7 is odd, the values repeat only after 256 bytes, so a chunk read from a slightly
        // wrong offset changes the picture.
        lPicture[lIndex] = static_cast<std::uint8_t>(lIndex * 7 + 3);
    }
    Ostrel::BrickModules lModules(transport);
    // Here 119 is the offset of the picture within the IO map, not the size of a Bluetooth chunk.
    ASSERT_EQ(lModules.writeIoMap(0x000A0001, 119, lPicture.data(), 800), 800);

    const auto lShot = screen.read();
    ASSERT_TRUE(lShot);
    EXPECT_EQ(lShot->pages(), lPicture);
    // 14 reads of 55 bytes give 770, and a 15th brings the last 30.
    EXPECT_EQ(readIoMaps, 15);
    EXPECT_EQ(Sim::ScreenPages(lShot->pages()), brick->screen());

    int lBluetoothReads = 0;
    auto lBluetooth = std::make_shared<Comm::SerialCommunication>();
    lBluetooth->openLink(std::make_unique<OstrelTest::CountingLink>(
        Sim::makeLink(brick, Sim::kUsbExchangeTime, Sim::Channel::Bluetooth), 0x94,
        lBluetoothReads));
    const auto lOverBluetooth = Ostrel::Screen(lBluetooth).read();
    ASSERT_TRUE(lOverBluetooth);
    EXPECT_EQ(lOverBluetooth->pages(), lPicture);
    // Six reads of 119 bytes give 714, and the seventh brings the remaining 86.
    EXPECT_EQ(lBluetoothReads, 7);
}

TEST_F(ScreenOnVirtualBrick, APressReachesTheBricksMenus) {
    // My Files, Software files, then the one program a new brick holds.
    const auto lMainMenu = screen.read();
    ASSERT_TRUE(lMainMenu);
    // Each Enter acts on the menu opened by the one before, so a lost press would leave the
    // program unstarted.
    for (const auto lButton :
         {Ostrel::BrickButton::Enter, Ostrel::BrickButton::Enter, Ostrel::BrickButton::Enter}) {
        ASSERT_TRUE(screen.press(lButton));
    }
    EXPECT_EQ(brick->currentProgram(), "Demo.rxe");
    const auto lRunning = screen.read();
    ASSERT_TRUE(lRunning);
    EXPECT_NE(*lRunning, *lMainMenu);

    ASSERT_TRUE(screen.press(Ostrel::BrickButton::Exit));
    EXPECT_EQ(brick->currentProgram(), "");
}

// Reads a PNG back with libpng: gray levels, row by row.
std::vector<std::uint8_t> readPng(const std::string& vPath, int& vWidth, int& vHeight) {
    png_image lImage;
    // libpng's simplified API needs the struct zeroed and its version set before the first call.
    std::memset(&lImage, 0, sizeof lImage);
    lImage.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&lImage, vPath.c_str())) {
        return {};
    }
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    lImage.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> lGray(PNG_IMAGE_SIZE(lImage));
    // A row stride of 0 means rows without padding, which the caller's lY * lWidth + lX relies on.
    if (!png_image_finish_read(&lImage, nullptr, lGray.data(), 0, nullptr)) {
        return {};
    }
    vWidth = static_cast<int>(lImage.width);
    vHeight = static_cast<int>(lImage.height);
    return lGray;
}

TEST(ScreenBitmapTest, APngDecodesBackToTheSamePixels) {
    Ostrel::ScreenBitmap lBitmap;
    for (int lIndex = 0; lIndex < 64; ++lIndex) {
        lBitmap.setPixel(lIndex, lIndex, true);          // a diagonal
        lBitmap.setPixel(99 - lIndex / 2, lIndex, true); // a steeper one
    }
    lBitmap.setPixel(99, 0, true);
    const std::string lPath = ::testing::TempDir() + "screen_test.png";
    // At scale 3 each pixel becomes a 3 by 3 block, so the image is 300 by 192 and its point (299,
    // 191) maps back to pixel (99, 63).
    for (const int lScale : {1, 3}) {
        ASSERT_TRUE(lBitmap.savePng(lPath, lScale));
        int lWidth = 0;
        int lHeight = 0;
        const auto lGray = readPng(lPath, lWidth, lHeight);
        ASSERT_EQ(lWidth, 100 * lScale);
        ASSERT_EQ(lHeight, 64 * lScale);
        Ostrel::ScreenBitmap lBack;
        for (int lY = 0; lY < lHeight; ++lY) {
            for (int lX = 0; lX < lWidth; ++lX) {
                const bool lDark = lGray[static_cast<std::size_t>(lY * lWidth + lX)] < 128;
                ASSERT_EQ(lDark, lBitmap.pixel(lX / lScale, lY / lScale)) << lX << "," << lY;
            }
        }
    }
    std::remove(lPath.c_str());
    // Failure is reported as false, both for a scale of 0 and for a path that can't be created.
    EXPECT_FALSE(lBitmap.savePng(lPath, 0));
    EXPECT_FALSE(lBitmap.savePng("/nonexistent-directory/screen.png"));
}

// Names are matched exactly, so "Enter" with a capital finds no button.
TEST(BrickButtonTest, NamesRoundTrip) {
    for (const char* lName : {"left", "right", "enter", "exit"}) {
        const auto lButton = Ostrel::brickButtonNamed(lName);
        ASSERT_TRUE(lButton) << lName;
        EXPECT_STREQ(Ostrel::brickButtonName(*lButton), lName);
    }
    EXPECT_FALSE(Ostrel::brickButtonNamed("up"));
    EXPECT_FALSE(Ostrel::brickButtonNamed("Enter"));
}

} // namespace
