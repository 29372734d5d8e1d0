// The brick-wide services of Block: the exact telegrams, the decoding of their replies, and
// requests refused before anything is sent.
#include "scripted_link.h"

#include <ostrel/block.h>

#include <gtest/gtest.h>

#include <functional>

using OstrelTest::Bytes;
using OstrelTest::makeScriptedTransport;
using OstrelTest::replyWith;

namespace {

// Pads a name with zeros to the 20 bytes a file name takes in a telegram. "Demo.rxe" has 8
// letters, so 12 zeros follow; the longest legal name, 15 letters, a dot and 3 more, still leaves
// one NUL. resize would also cut a longer name without a word, so keep names in the tables to 19
// characters.
Bytes nameField(const std::string& vName) {
    Bytes lField(vName.begin(), vName.end());
    lField.resize(20, 0);
    return lField;
}

// Joins the parts in the order given, so a row can put a short literal head before a padded name
// or a run of filler.
Bytes concat(std::initializer_list<Bytes> vParts) {
    Bytes lAll;
    for (const Bytes& lPart : vParts) {
        lAll.insert(lAll.end(), lPart.begin(), lPart.end());
    }
    return lAll;
}

// One row of the table. The call turns its answer into text, which lets services returning bool,
// int, optional or a struct share one comparison; a bool shows as 1 or 0. The telegram is given
// whole, from its type byte on, while replyPayload starts after the reply's type, opcode and
// status.
struct ServiceCase {
    const char* name;
    std::function<std::string(Ostrel::Block&)> call;
    Bytes telegram;
    Bytes replyPayload;
    std::string result;
};

// Puts major before minor, the reverse of the reply: 7C 01 1D 01 holds minor 124, major 1, then
// minor 29, major 1, and reads "1.124 1.29".
std::string versionsText(const std::optional<Ostrel::Versions>& vVersions) {
    if (!vVersions) {
        return "none";
    }
    return std::to_string(vVersions->protocolMajor) + "." +
           std::to_string(vVersions->protocolMinor) + " " +
           std::to_string(vVersions->firmwareMajor) + "." +
           std::to_string(vVersions->firmwareMinor);
}

// Writes the address bytes in decimal, so 0x16 shows as 22, with a colon after the last one too;
// that is why the expected text has "255: 5". The zero after the address must not appear as a
// seventh number. Free flash 00 B0 01 00 is 0x0001B000, 110592.
std::string deviceInfoText(const std::optional<Ostrel::DeviceInfo>& vInfo) {
    if (!vInfo) {
        return "none";
    }
    std::string lText = vInfo->name + " ";
    for (const auto lByte : vInfo->bluetoothAddress) {
        lText += std::to_string(lByte) + ":";
    }
    return lText + " " + std::to_string(vInfo->signalStrength) + " " +
           std::to_string(vInfo->freeFlash);
}

TEST(BrickServicesTest, SendExactTelegramsAndDecodeTheirReplies) {
    // Numbers of several bytes travel low byte first: the keepAlive reply 40 77 1B 00 is
    // 0x001B7740, or 1800000 ms, and the tick 10 27 00 80 is 0x80002710, or 2147493648. An empty
    // payload stands for a reply that carries nothing beyond its status.
    const ServiceCase lCases[] = {
        {"keepAlive",
         [](Ostrel::Block& v) { return std::to_string(v.keepAlive()); },
         {0x00, 0x0D},
         {0x40, 0x77, 0x1B, 0x00},
         "1800000"},
        {"tick",
         [](Ostrel::Block& v) { return std::to_string(v.getTick().value_or(0)); },
         // READ IO MAP of the command module, 4 bytes at 20; past 2^31 ms it stays unsigned.
         {0x01, 0x94, 0x01, 0x00, 0x01, 0x00, 0x14, 0x00, 0x04, 0x00},
         {0x01, 0x00, 0x01, 0x00, 0x04, 0x00, 0x10, 0x27, 0x00, 0x80},
         "2147493648"},
        {"versions",
         [](Ostrel::Block& v) { return versionsText(v.getVersions()); },
         {0x01, 0x88},
         {0x7C, 0x01, 0x1D, 0x01},
         "1.124 1.29"},
        {"deviceInfo",
         [](Ostrel::Block& v) { return deviceInfoText(v.getDeviceInfo()); },
         {0x01, 0x9B},
         // A 15-character name has no NUL; the address is followed by a 0.
         concat({Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 0xC9},
                 {0x00, 0x16, 0x53, 0x0A, 0x0B, 0xFF, 0x00},
                 {0x05, 0x00, 0x00, 0x00},
                 {0x00, 0xB0, 0x01, 0x00}}),
         "ABCDEFGHIJKLMNÉ 0:22:83:10:11:255: 5 110592"},
        {"startProgram",
         [](Ostrel::Block& v) { return std::to_string(v.startProgram("Demo.rxe")); },
         concat({{0x00, 0x00}, nameField("Demo.rxe")}),
         {},
         "1"},
        {"stopProgram",
         [](Ostrel::Block& v) { return std::to_string(v.stopProgram()); },
         {0x00, 0x01},
         {},
         "1"},
        {"currentProgram",
         [](Ostrel::Block& v) {
             // Starts with text the call must replace. The reply's 18-letter name is followed by
             // two zeros, which would make the strings differ if they were kept.
             std::string lName = "stale";
             // lName goes to the last + by reference and is read when that + runs, after its left
             // operand is finished, so the text shows what the call wrote.
             return std::to_string(v.getCurrentProgramName(lName)) + " " + lName;
         },
         {0x00, 0x11},
         nameField("Try-Ultrasonic.rtm"),
         "1 Try-Ultrasonic.rtm"},
        {"playSoundFileLooping",
         [](Ostrel::Block& v) { return std::to_string(v.playSoundFile("! Click.rso", true)); },
         concat({{0x00, 0x02, 0x01}, nameField("! Click.rso")}),
         {},
         "1"},
        {"writeMessage",
         [](Ostrel::Block& v) { return std::to_string(v.writeMessage(3, "hi")); },
         {0x00, 0x09, 0x03, 0x03, 'h', 'i', 0x00},
         {},
         "1"},
        {"writeEmptyMessage",
         [](Ostrel::Block& v) { return std::to_string(v.writeMessage(9, "")); },
         {0x00, 0x09, 0x09, 0x01, 0x00},
         {},
         "1"},
        {"readMessageKept",
         [](Ostrel::Block& v) {
             // Size 3 counts the NUL, so the text is "ok" and the 56 filler bytes behind it must
             // stay out. The false argument becomes the telegram's last byte, 0x00, which leaves
             // the message in its queue.
             std::string lMessage;
             return std::to_string(v.readMessage(12, lMessage, false)) + " " + lMessage;
         },
         {0x00, 0x13, 0x0C, 0x00, 0x00},
         concat({{0x00, 0x03, 'o', 'k', 0x00}, Bytes(56, 'x')}),
         "1 ok"},
        {"readMessageRemoved",
         [](Ostrel::Block& v) {
             // Leaving out the third argument asks for removal, the final 0x01. The reply claims
             // 255 bytes but its field has 59; the last of those is taken as the NUL's place,
             // which leaves 58. Queue 19 is also the highest one accepted.
             std::string lMessage;
             return std::to_string(v.readMessage(19, lMessage)) + " " + lMessage;
         },
         // A size beyond the field cannot take the read past the reply.
         {0x00, 0x13, 0x13, 0x00, 0x01},
         concat({{0x00, 0xFF}, Bytes(59, 'y')}),
         "1 " + std::string(58, 'y')},
        {"readMessageWhole",
         [](Ostrel::Block& v) {
             Ostrel::MailboxMessage lMessage;
             // The call needs its own statement: to_string(lMessage.size) takes a copy of the
             // size, and the operands of + have no fixed order, so in one expression the size
             // could be read before the message arrives.
             const bool lRead = v.readMessage(10, lMessage);
             // Size 5 less the NUL gives 4, and 5A 00 00 00 is 90. The same bytes as text stop at
             // the first zero, leaving "Z", the character 0x5A. The -1 would show that no number
             // was found.
             return std::to_string(lRead) + " " + std::to_string(lMessage.size) + " " +
                    std::to_string(lMessage.number().value_or(-1)) + " " + lMessage.text();
         },
         // NXC's SendResponseNumber(0, 90): 4 bytes and the NUL.
         {0x00, 0x13, 0x0A, 0x00, 0x01},
         concat({{0x00, 0x05, 0x5A, 0x00, 0x00, 0x00, 0x00}, Bytes(54, 0)}),
         "1 4 90 Z"},
        {"volume",
         [](Ostrel::Block& v) { return std::to_string(v.getVolume()); },
         {0x00, 0x20, 0x01},
         {0x03},
         "3"},
        {"setVolumeAboveFour",
         [](Ostrel::Block& v) { return std::to_string(v.setVolume(9)); },
         {0x00, 0x1F, 0x01, 0x04},
         {},
         "1"},
        {"sleepTimeout",
         [](Ostrel::Block& v) { return std::to_string(v.getSleepTimeout()); },
         {0x00, 0x20, 0x02},
         {0xC0, 0x27, 0x09, 0x00},
         "600000"},
        {"setSleepTimeout",
         [](Ostrel::Block& v) { return std::to_string(v.setSleepTimeout(300000)); },
         {0x00, 0x1F, 0x02, 0xE0, 0x93, 0x04, 0x00},
         {},
         "1"},
        {"bluetoothPower",
         [](Ostrel::Block& v) { return std::to_string(v.getBluetoothPower()); },
         {0x00, 0x20, 0x00},
         {0x01},
         "1"},
        {"bluetoothOff",
         [](Ostrel::Block& v) { return std::to_string(v.setBluetoothPower(false)); },
         {0x00, 0x1F, 0x00, 0x00},
         {},
         "1"},
        {"updateResetCount",
         [](Ostrel::Block& v) { return std::to_string(v.updateResetCount(2)); },
         {0x00, 0x21, 0x02},
         {},
         "1"},
        {"contactCount",
         [](Ostrel::Block& v) { return std::to_string(v.getContactCount()); },
         {0x00, 0x1B},
         {30},
         "30"},
        {"contact",
         [](Ostrel::Block& v) {
             // The name byte 0xE9 is é in Latin-1 and has to come back as the é of the expected
             // text, without the zeros that fill the field.
             const auto lContact = v.getContact(3);
             return lContact ? std::to_string(lContact->deviceType) + " " + lContact->name : "none";
         },
         {0x00, 0x1C, 0x03},
         concat({{0x02, 'P', 'h', 'o', 'n', 0xE9}, Bytes(12, 0)}),
         "2 Phoné"},
        {"emptyConnection",
         [](Ostrel::Block& v) {
             // An entry of 18 zeros is still an answer: the optional holds a value and isEmpty is
             // true, whereas "none" would mean the request failed.
             const auto lEntry = v.getConnection(0);
             return lEntry ? std::to_string(lEntry->isEmpty()) : "none";
         },
         {0x00, 0x1E, 0x00},
         Bytes(18, 0),
         "1"},
        {"datalog",
         [](Ostrel::Block& v) {
             // The first payload byte is the size, 3, and the data 07 00 09 follows. Looking at
             // bytes[2] shows that a zero inside the data does not end it.
             Ostrel::DatalogEntry lEntry;
             const bool lRead = v.readDatalog(lEntry, false);
             return std::to_string(lRead) + " " + std::to_string(lEntry.size) + " " +
                    std::to_string(lEntry.bytes[2]);
         },
         {0x00, 0x19, 0x00},
         concat({{0x03, 0x07, 0x00, 0x09}, Bytes(57, 0)}),
         "1 3 9"},
        {"pollLength",
         [](Ostrel::Block& v) {
             // The reply names the buffer first, 0x01, and then the length, 7; mixing them up
             // would give 1.
             return std::to_string(v.pollCommandLength(Ostrel::PollBuffer::HighSpeed));
         },
         {0x01, 0xA1, 0x01},
         {0x01, 0x07},
         "7"},
        {"poll",
         [](Ostrel::Block& v) {
             // The array's size becomes the count asked for, 0x0A, but the reply brings 3 bytes
             // and the call must return 3.
             std::uint8_t lData[10] = {};
             const int lTaken = v.pollCommand(Ostrel::PollBuffer::Poll, lData, sizeof lData);
             // The fixed 3 keeps the range inside the zeroed array whatever lTaken is; a failure
             // value of -1 used here would make a bad range.
             return std::to_string(lTaken) + " " + std::string(lData, lData + 3);
         },
         {0x01, 0xA2, 0x00, 0x0A},
         {0x00, 0x03, 'a', 'b', 'c'},
         "3 abc"},
    };
    for (const ServiceCase& lCase : lCases) {
        // A new transport for each row keeps the record of sent telegrams to that row's own.
        auto lTransport = makeScriptedTransport();
        lTransport.script->responder = replyWith(lCase.replyPayload);
        Ostrel::Block lBlock(lTransport.communication);
        // The service runs inside this check, so the two checks on sent have to come after it.
        EXPECT_EQ(lCase.call(lBlock), lCase.result) << lCase.name;
        // Exactly one telegram: a repeat or an extra query fails as well. It is an ASSERT because
        // sent[0] on an empty list is undefined; when it fails, the remaining rows are not run.
        ASSERT_EQ(lTransport.script->sent.size(), 1u) << lCase.name;
        EXPECT_EQ(lTransport.script->sent[0], lCase.telegram) << lCase.name;
    }
}

// Separates three things a caller could confuse: no reply at all, a refusal that is itself an
// answer, and a status that means success for one command but failure for another.
TEST(BrickServicesTest, NoAnswerIsAFailureAndNoProgramIsAnAnswer) {
    auto lSilent = makeScriptedTransport();
    Ostrel::Block lBlock(lSilent.communication);
    std::string lName;
    EXPECT_EQ(lBlock.keepAlive(), -1);
    EXPECT_FALSE(lBlock.getVersions());
    EXPECT_FALSE(lBlock.getTick());
    EXPECT_FALSE(lBlock.getDeviceInfo());
    EXPECT_FALSE(lBlock.getCurrentProgramName(lName));
    // lastOutcome describes the latest exchange, here getCurrentProgramName.
    EXPECT_EQ(lSilent.communication->lastOutcome().code, Comm::OutcomeCode::Timeout);

    auto lIdle = makeScriptedTransport();
    lIdle.script->responder = [](const Bytes& vSent) {
        // Echoes the opcode so the reply fits whatever was asked; status 0xEC is the brick's "no
        // active program".
        return std::vector<Bytes>{Bytes{0x02, vSent[1], 0xEC}};
    };
    Ostrel::Block lIdleBlock(lIdle.communication);
    // Set again so that the empty string below can come only from this call: having no program
    // clears the name and counts as success.
    lName = "stale";
    EXPECT_TRUE(lIdleBlock.getCurrentProgramName(lName));
    EXPECT_EQ(lName, "");
    EXPECT_TRUE(lIdle.communication->lastOutcome().ok());
    // The same 0xEC makes stopProgram fail, and the outcome keeps the raw status for the caller.
    EXPECT_FALSE(lIdleBlock.stopProgram());
    EXPECT_EQ(lIdle.communication->lastOutcome().brickStatus, 0xEC);
    // Back to the silent brick. Failure has to be -1 here, because 0 is a volume the brick can
    // really report.
    EXPECT_EQ(lBlock.getVolume(), -1);
    EXPECT_EQ(lBlock.getSleepTimeout(), -1);
    EXPECT_EQ(lBlock.getBluetoothPower(), -1);

    // Switching Bluetooth answers "under way" (0x01) while the chip changes: that is taken.
    auto lSwitching = makeScriptedTransport();
    lSwitching.script->responder = [](const Bytes& vSent) {
        return std::vector<Bytes>{Bytes{0x02, vSent[1], 0x01}};
    };
    Ostrel::Block lSwitchingBlock(lSwitching.communication);
    EXPECT_TRUE(lSwitchingBlock.setBluetoothPower(true));
    // The same 0x01 reply fails setVolume, so accepting it does not extend to commands in general.
    EXPECT_FALSE(lSwitchingBlock.setVolume(2));
}

TEST(BrickServicesTest, BadInputIsRefusedBeforeAnythingIsSent) {
    // The text is both the row's label and the start of the expected message. Several values sit
    // just past a limit: 16 letters plus ".rxe" would fill all 20 bytes with no NUL, and inbox 20
    // follows the last one, 19. A volume of -1 is refused although 9 is lowered to 4 in the first
    // table. getContact needs has_value because an optional does not convert to bool implicitly.
    const std::pair<const char*, std::function<bool(Ostrel::Block&)>> lCases[] = {
        {"file name '' is empty", [](Ostrel::Block& v) { return v.startProgram(""); }},
        {"file name 'ABCDEFGHIJKLMNOP.rxe' is longer",
         [](Ostrel::Block& v) { return v.startProgram("ABCDEFGHIJKLMNOP.rxe"); }},
        {"file name 'demo.rxee' is longer",
         [](Ostrel::Block& v) { return v.startProgram("demo.rxee"); }},
        {"file name 'Démo.rxe' is not printable ASCII",
         [](Ostrel::Block& v) { return v.startProgram("Démo.rxe"); }},
        {"file name 'progs/demo.rxe' contains a path",
         [](Ostrel::Block& v) { return v.startProgram("progs/demo.rxe"); }},
        {"file name 'demo' has no extension",
         [](Ostrel::Block& v) { return v.startProgram("demo"); }},
        {"file name '*.rso' contains a wildcard",
         [](Ostrel::Block& v) { return v.playSoundFile("*.rso"); }},
        {"inbox 20 is not 0 to 19", [](Ostrel::Block& v) { return v.writeMessage(20, "x"); }},
        {"inbox -1 is not 0 to 19", [](Ostrel::Block& v) { return v.writeMessage(-1, "x"); }},
        {"a message of 59 bytes is longer than 58",
         [](Ostrel::Block& v) { return v.writeMessage(0, std::string(59, 'm')); }},
        {"a message cannot hold a NUL",
         [](Ostrel::Block& v) { return v.writeMessage(0, std::string("a\0b", 3)); }},
        {"queue 20 is not 0 to 19",
         [](Ostrel::Block& v) {
             std::string lMessage;
             return v.readMessage(20, lMessage);
         }},
        {"volume -1 is not 0 to 4", [](Ostrel::Block& v) { return v.setVolume(-1); }},
        {"a sleep time-out of 30000 ms is not",
         [](Ostrel::Block& v) { return v.setSleepTimeout(30000); }},
        {"a sleep time-out of 15360000 ms is not",
         [](Ostrel::Block& v) { return v.setSleepTimeout(256 * 60000); }},
        {"output 3 is not 0 to 2", [](Ostrel::Block& v) { return v.updateResetCount(3); }},
        {"entry -1 is not 0 to 255", [](Ostrel::Block& v) { return v.getContact(-1).has_value(); }},
    };
    for (const auto& lCase : lCases) {
        auto lTransport = makeScriptedTransport();
        // The brick would answer with success, so a request that slipped through would make the
        // call return true instead of failing by time-out.
        lTransport.script->responder = replyWith({});
        Ostrel::Block lBlock(lTransport.communication);
        EXPECT_FALSE(lCase.second(lBlock)) << lCase.first;
        EXPECT_TRUE(lTransport.script->sent.empty()) << lCase.first;
        const auto& lOutcome = lTransport.communication->lastOutcome();
        // BadRequest tells a refusal on this side from a Timeout or a status sent by the brick.
        EXPECT_EQ(lOutcome.code, Comm::OutcomeCode::BadRequest) << lCase.first;
        // rfind from position 0 can match just at the start, so this is a "starts with" test; the
        // rest of the message may vary.
        EXPECT_EQ(lOutcome.message.rfind(lCase.first, 0), 0u) << lOutcome.message;
    }
}

} // namespace
