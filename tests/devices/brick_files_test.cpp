// BrickFiles and BrickModules against the virtual brick, over a link that records every
// telegram and can lose a reply, so that the chunking and the clean-up after a failure show.
#include "scripted_link.h"

#include <ostrel/block.h>
#include <ostrel/sim/virtual_brick.h>

#include <gtest/gtest.h>

#include <algorithm>

using OstrelTest::Bytes;

namespace {

// Compared with byte 1 of a telegram, where the opcode stands; byte 0 is the telegram type.
constexpr std::uint8_t kWrite = 0x83;

// Gives each test its own virtual brick behind a recording link. A telegram sent by lBlock reaches
// the responder, which passes it to the brick and returns the brick's reply, so tests can check
// both the traffic in lScript and the resulting state in lBrick.
class BrickFilesTest : public testing::Test {
protected:
    void SetUp() override {
        auto lTransport = OstrelTest::makeScriptedTransport();
        lScript = lTransport.script;
        lScript->responder = [this](const Bytes& vSent) {
            std::uint8_t lReply[Comm::kMaxTelegramSize];
            const std::size_t lSize =
                lBrick->handleTelegram(lBuffer, vSent.data(), vSent.size(), lReply);
            // An empty list means no reply arrives. The brick has already handled the telegram by
            // then, so a lost WRITE reply leaves its data stored and its handle open. The counter
            // moves only for WRITEs and is at least 1 when compared, which is why 0 loses none.
            if (lSize == 0 || (vSent[1] == kWrite && ++lWrites == lLoseWriteReply)) {
                return std::vector<Bytes>{};
            }
            return std::vector<Bytes>{Bytes(lReply, lReply + lSize)};
        };
        lBlock = std::make_unique<Ostrel::Block>(lTransport.communication);
    }

    std::vector<Bytes> sentWith(std::uint8_t vOpcode) const {
        std::vector<Bytes> lSent;
        std::copy_if(lScript->sent.begin(), lScript->sent.end(), std::back_inserter(lSent),
                     [vOpcode](const Bytes& vTelegram) { return vTelegram[1] == vOpcode; });
        return lSent;
    }
    Comm::Outcome outcome() const { return lBlock->getCommunication()->lastOutcome(); }
    /// The brick is reached as over Bluetooth from here on, and the link says so.
    void overBluetooth() {
        // Both ends have to change together: the channel sets how much the brick can receive, and
        // maxTelegramSize tells the sender how much it may send.
        lBuffer.channel = Sim::Channel::Bluetooth;
        lScript->maxTelegramSize = Sim::bufferSize(lBuffer.channel);
    }
    bool onBrick(const std::string& vName) const {
        const auto lFiles = lBrick->files();
        return std::any_of(lFiles.begin(), lFiles.end(),
                           [&](const Sim::FlashFile& vFile) { return vFile.name == vName; });
    }

    std::shared_ptr<Sim::VirtualBrick> lBrick =
        std::make_shared<Sim::VirtualBrick>(std::make_shared<Sim::ManualClock>());
    std::shared_ptr<OstrelTest::LinkScript> lScript;
    Sim::ReceiveBuffer lBuffer{};
    std::unique_ptr<Ostrel::Block> lBlock;
    int lWrites = 0;
    int lLoseWriteReply = 0; // the WRITE whose reply never comes (0: none)
};

// Makes a pattern in which misplaced chunks show. Multiplying by 7 alone would repeat every 256
// bytes; the slow second term shifts each repetition, so index 0 holds 0 while index 256 holds 1.
Bytes someBytes(std::size_t vCount) {
    Bytes lBytes(vCount);
    for (std::size_t lIndex = 0; lIndex < vCount; ++lIndex) {
        lBytes[lIndex] = static_cast<std::uint8_t>(lIndex * 7 + lIndex / 251);
    }
    return lBytes;
}

TEST_F(BrickFilesTest, UploadListDownloadAndDeleteAProgram) {
    const Bytes lProgram = someBytes(3000);
    // Taken before the upload as the baseline for the free-space check below.
    const std::uint32_t lFreeBefore = lBlock->getDeviceInfo()->freeFlash;
    std::vector<std::size_t> lProgress;
    auto lFiles = lBlock->files();
    ASSERT_TRUE(lFiles.upload("Rover.rxe", lProgram, [&](std::size_t vDone, std::size_t vTotal) {
        EXPECT_EQ(vTotal, lProgram.size());
        lProgress.push_back(vDone);
    })) << outcome().message;

    // A program goes in linear, announced with its size, in WRITEs of at most 61 bytes.
    const Bytes lOpen = sentWith(0x89).at(0);
    // Bytes 2 to 21 are the name field. Only the nine characters and the first NUL are compared
    // here.
    EXPECT_EQ(Bytes(lOpen.begin() + 2, lOpen.begin() + 12),
              Bytes({'R', 'o', 'v', 'e', 'r', '.', 'r', 'x', 'e', 0}));
    // The size follows the name, low byte first: B8 0B is 0x0BB8, or 3000.
    EXPECT_EQ(Bytes(lOpen.begin() + 22, lOpen.end()), (Bytes{0xB8, 0x0B, 0x00, 0x00}));
    const auto lWritten = sentWith(kWrite);
    ASSERT_EQ(lWritten.size(), 50u); // 49 x 61 + 11
    EXPECT_EQ(lWritten.front().size(), 3u + 61u);
    EXPECT_EQ(lWritten.back().size(), 3u + 11u);
    // Progress is reported once per WRITE, and the last report equals the full size.
    EXPECT_EQ(lProgress.size(), 50u);
    EXPECT_EQ(lProgress.back(), 3000u);
    // The brick counts whole sectors: 12 of 256 bytes hold the 3000 bytes and their header.
    EXPECT_EQ(lBlock->getDeviceInfo()->freeFlash, lFreeBefore - 3048);

    const auto lListed = lFiles.list("*.rxe");
    ASSERT_TRUE(lListed);
    std::vector<std::string> lNames;
    for (const auto& lEntry : *lListed) {
        lNames.push_back(lEntry.name + "=" + std::to_string(lEntry.size));
    }
    // Newest first, as a brick lists.
    EXPECT_EQ(lNames, (std::vector<std::string>{"Rover.rxe=3000", "Demo.rxe=7460"}));

    // Forgets the upload, so the counts below belong to the download alone.
    lScript->sent.clear();
    const auto lDownloaded = lFiles.download("Rover.rxe");
    ASSERT_TRUE(lDownloaded) << outcome().message;
    EXPECT_EQ(*lDownloaded, lProgram);
    const auto lReads = sentWith(0x82);
    ASSERT_EQ(lReads.size(), 52u); // 51 x 58 + 42
    // The brick chooses the handle, so it is copied from the telegram itself. The last two bytes
    // are the requested count, low byte first.
    EXPECT_EQ(lReads.front(), (Bytes{0x01, 0x82, lReads.front()[2], 58, 0}));

    EXPECT_TRUE(lFiles.remove("Rover.rxe"));
    EXPECT_FALSE(onBrick("Rover.rxe"));
    // Removing the file again has to fail with the brick's own status, the same 0x87 that a
    // download of a missing file gives.
    EXPECT_FALSE(lFiles.remove("Rover.rxe"));
    EXPECT_EQ(outcome().brickStatus, 0x87);
    EXPECT_EQ(lBrick->openHandles(), 0);
}

// Over Bluetooth the brick takes 125 data bytes per WRITE (a telegram that fills its 128-byte
// buffer) and answers 122 per READ: a transfer takes half the exchanges, byte for byte the same
// file.
TEST_F(BrickFilesTest, OverBluetoothTransfersUseTheLargerTelegrams) {
    overBluetooth();
    const Bytes lProgram = someBytes(3000);
    auto lFiles = lBlock->files();
    ASSERT_TRUE(lFiles.upload("Rover.rxe", lProgram)) << outcome().message;
    const auto lWritten = sentWith(kWrite);
    // 3000 divides evenly by 125, so the last WRITE is full too and no empty one may follow it.
    ASSERT_EQ(lWritten.size(), 24u); // 24 x 125
    EXPECT_EQ(lWritten.front().size(), 3u + 125u);
    EXPECT_EQ(lWritten.back().size(), 3u + 125u);

    lScript->sent.clear();
    const auto lDownloaded = lFiles.download("Rover.rxe");
    ASSERT_TRUE(lDownloaded) << outcome().message;
    EXPECT_EQ(*lDownloaded, lProgram);
    const auto lReads = sentWith(0x82);
    ASSERT_EQ(lReads.size(), 25u); // 24 x 122 + 72
    EXPECT_EQ(lReads.front(), (Bytes{0x01, 0x82, lReads.front()[2], 122, 0}));
    // The final READ asks for just the 72 bytes left rather than another 122, on the same handle
    // as the first.
    EXPECT_EQ(lReads.back(), (Bytes{0x01, 0x82, lReads.front()[2], 72, 0}));
    EXPECT_EQ(lBrick->openHandles(), 0);
}

TEST_F(BrickFilesTest, EachKindOfFileIsOpenedItsOwnWay) {
    auto lFiles = lBlock->files();
    EXPECT_TRUE(lFiles.upload("beep.rso", someBytes(10)));
    EXPECT_TRUE(lFiles.upload("log.txt", someBytes(10), {}, Ostrel::FileLayout::Data));
    EXPECT_TRUE(lFiles.upload("empty.txt", {}));
    EXPECT_EQ(sentWith(0x81).size(), 2u);
    EXPECT_EQ(sentWith(0x8B).size(), 1u);
    EXPECT_EQ(sentWith(0x89).size(), 0u);
}

TEST_F(BrickFilesTest, AnUploadThatFailsHalfWayLeavesNoFileAndNoHandle) {
    for (const bool lBluetooth : {false, true}) {
        SCOPED_TRACE(lBluetooth ? "Bluetooth" : "USB");
        if (lBluetooth) {
            overBluetooth();
        }
        // The fixture lives through both passes, so the record and the WRITE counter restart here.
        // Otherwise the second pass would never reach a count of 20 and would lose no reply.
        lScript->sent.clear();
        lWrites = 0;
        // The 20th WRITE falls inside the file on either channel: 20 x 61 is 1220 bytes and 20 x
        // 125 is 2500, both short of 3000.
        lLoseWriteReply = 20;
        EXPECT_FALSE(lBlock->files().upload("Rover.rxe", someBytes(3000)));
        // CLOSE and DELETE are exchanged after the lost reply, yet the outcome must still name the
        // original timeout, not the successful clean-up.
        EXPECT_EQ(outcome().code, Comm::OutcomeCode::Timeout);
        EXPECT_EQ(sentWith(kWrite).size(), 20u);
        EXPECT_EQ(sentWith(0x84).size(), 1u); // CLOSE
        EXPECT_EQ(sentWith(0x85).size(), 1u); // DELETE
        EXPECT_FALSE(onBrick("Rover.rxe"));
        EXPECT_EQ(lBrick->openHandles(), 0);
    }
}

TEST_F(BrickFilesTest, AnExistingFileIsNeitherOverwrittenNorDeleted) {
    EXPECT_FALSE(lBlock->files().upload("Demo.rxe", someBytes(100)));
    EXPECT_EQ(outcome().brickStatus, 0x8F);
    // Clean-up may delete only a file that this upload created. A DELETE after the refused open
    // would destroy the Demo.rxe already on the brick.
    EXPECT_EQ(sentWith(0x85).size(), 0u);
    EXPECT_TRUE(onBrick("Demo.rxe"));
}

TEST_F(BrickFilesTest, MissingFilesAndEmptySearchesAreAnswers) {
    auto lFiles = lBlock->files();
    EXPECT_FALSE(lFiles.download("nothing.txt"));
    EXPECT_EQ(outcome().brickStatus, 0x87);
    // A search without matches yields an empty list and a good outcome; a missing list is reserved
    // for failures such as the wildcard form refused below.
    const auto lNone = lFiles.list("*.zip");
    ASSERT_TRUE(lNone);
    EXPECT_TRUE(lNone->empty());
    EXPECT_TRUE(outcome().ok());
    EXPECT_FALSE(lFiles.list("Dem*.rxe"));
    EXPECT_EQ(outcome().code, Comm::OutcomeCode::BadRequest);
    EXPECT_EQ(lBrick->openHandles(), 0);
}

TEST_F(BrickFilesTest, ModulesAndTheirIoMaps) {
    auto lModules = lBlock->modules();
    const auto lAll = lModules.list();
    ASSERT_TRUE(lAll);
    EXPECT_EQ(lAll->size(), 11u);
    const auto lDisplay = lModules.list("Display.*");
    ASSERT_TRUE(lDisplay && lDisplay->size() == 1u);
    const std::uint32_t lId = lDisplay->at(0).id;
    EXPECT_EQ(lId, 0x000A0001u);

    // More than one telegram carries either way.
    const Bytes lPicture = someBytes(200);
    // Three telegrams of 64 bytes could hold 192 bytes at most, so 200 must be split, and each
    // part needs its own advancing offset. The result is the total over all parts.
    EXPECT_EQ(lModules.writeIoMap(lId, 300, lPicture.data(), 200), 200);
    Bytes lRead(200);
    EXPECT_EQ(lModules.readIoMap(lId, 300, lRead.data(), 200), 200);
    EXPECT_EQ(lRead, lPicture);
    EXPECT_EQ(sentWith(0x95).size(), 4u);
    EXPECT_EQ(sentWith(0x94).size(), 4u);

    // An unknown module and a bad range both return -1; the brick status tells them apart, 0x90
    // for the first and 0x91 for the second.
    EXPECT_EQ(lModules.readIoMap(0x00990001, 0, lRead.data(), 4), -1);
    EXPECT_EQ(outcome().brickStatus, 0x90);
    EXPECT_EQ(lModules.readIoMap(lId, 1718, lRead.data(), 4), -1);
    EXPECT_EQ(outcome().brickStatus, 0x91);
    EXPECT_EQ(lBrick->openHandles(), 0);
}

// The brick keeps a single module search, open until closed even when it found nothing.
TEST_F(BrickFilesTest, AModuleSearchNeverBlocksTheNext) {
    auto lModules = lBlock->modules();
    const auto lNone = lModules.list("Led.mod");
    ASSERT_TRUE(lNone) << outcome().message;
    EXPECT_TRUE(lNone->empty());
    // The CLOSE must go out although nothing was found, or the search would stay open and block
    // the following one.
    EXPECT_EQ(sentWith(0x92).size(), 1u);

    // One a client left open is closed and asked again.
    Bytes lStale{0x01, 0x90, '*', '.', '*'};
    // Two header bytes and a 20-byte name field make 22. The telegram goes straight to the brick,
    // past the link, so the Block knows nothing of the search it opens.
    lStale.resize(22, 0);
    std::uint8_t lReply[64];
    // The full-length reply confirms that the stale search really is open before list is tried
    // against it.
    ASSERT_EQ(lBrick->handleTelegram(lStale.data(), lStale.size(), lReply), 34u);
    const auto lUi = lModules.list("Ui.mod");
    ASSERT_TRUE(lUi && lUi->size() == 1u) << outcome().message;
    EXPECT_EQ(lUi->at(0).id, 0x000C0001u);
    EXPECT_EQ(lUi->at(0).size, 0u);
    EXPECT_EQ(lUi->at(0).ioMapSize, 40u);
}

} // namespace
