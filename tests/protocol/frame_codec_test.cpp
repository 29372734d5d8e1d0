#include <ostrel/frame_codec.h>

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

// Feeds `vStream` in pieces of `vPiece` bytes and collects the telegrams and bad lengths seen.
std::vector<Bytes> cut(const Bytes& vStream, std::size_t vPiece,
                       std::vector<std::size_t>* vBadLengths = nullptr) {
    Comm::FrameAssembler lAssembler;
    std::vector<Bytes> lTelegrams;
    for (std::size_t lStart = 0; lStart < vStream.size(); lStart += vPiece) {
        const std::size_t lEnd = std::min(vStream.size(), lStart + vPiece);
        std::size_t lOffset = lStart;
        while (lOffset < lEnd) {
            std::size_t lUsed = 0;
            const auto lStep = lAssembler.take(vStream.data() + lOffset, lEnd - lOffset, lUsed);
            EXPECT_GT(lUsed, 0u);
            lOffset += lUsed;
            if (lStep == Comm::FrameAssembler::Step::Telegram) {
                lTelegrams.emplace_back(lAssembler.telegram(),
                                        lAssembler.telegram() + lAssembler.telegramLength());
            } else if (lStep == Comm::FrameAssembler::Step::BadLength && vBadLengths) {
                vBadLengths->push_back(lAssembler.badLength());
            }
        }
    }
    return lTelegrams;
}

TEST(FrameAssemblerTest, CutsTelegramsHoweverTheBytesArrive) {
    Bytes lLongest(128, 0xAB);
    Bytes lStream{0x02, 0x00, 0x00, 0x0B, 0x01, 0x00, 0x80};
    lStream.push_back(128);
    lStream.push_back(0);
    lStream.insert(lStream.end(), lLongest.begin(), lLongest.end());
    for (const std::size_t lPiece : {1u, 2u, 3u, 7u, 100u}) {
        EXPECT_EQ(cut(lStream, lPiece), (std::vector<Bytes>{{0x00, 0x0B}, {0x80}, lLongest}))
            << "pieces of " << lPiece;
    }
}

// Up to 128 bytes, the brick's Bluetooth buffer, is a telegram; more puts the stream out of step.
TEST(FrameAssemblerTest, ReportsLengthsOfZeroAndOver128) {
    for (const std::size_t lPiece : {1u, 100u}) {
        std::vector<std::size_t> lBad;
        EXPECT_TRUE(cut({0x00, 0x00, 0x81, 0x00, 0xFF, 0xFF}, lPiece, &lBad).empty());
        EXPECT_EQ(lBad, (std::vector<std::size_t>{0, 129, 65535})) << "pieces of " << lPiece;
    }
}

// The header the stream links and the server write is the one the assembler reads: low byte
// first, so that a length over 255 is not read back as its low byte alone.
TEST(FrameAssemblerTest, ReadsBackTheHeaderItsWritersPut) {
    for (const std::size_t lLength : {1u, 64u, 128u, 0x1234u}) {
        std::uint8_t lHeader[Comm::Frame::kHeaderSize];
        Comm::Frame::putHeader(lHeader, lLength);
        EXPECT_EQ(lHeader[0], lLength & 0xFF);
        EXPECT_EQ(Comm::Frame::lengthOf(lHeader), lLength);
        EXPECT_EQ(Comm::Frame::isTelegramLength(lLength), lLength <= 128) << lLength;
    }
}

} // namespace
