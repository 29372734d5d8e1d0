/*
 * Puts one message into a mailbox of the program running on the brick, or reads one and shows it
 * as text or as a number. setupMessageCommand fills one MessageOptions from whichever subcommand
 * was given, and runMessageCommand then connects, does the exchange and writes the result. The
 * send flag picks the branch, and an empty mailbox is kept apart from real failures.
 */
#include "commands/message_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/number_check.h"

#include <ostrel/outcome.h>

#include <memory>
#include <optional>
#include <vector>

namespace Cli {
namespace {

using Comm::BrickStatus::kMailboxEmpty;
using Comm::BrickStatus::kNoProgram;
constexpr std::size_t kMaxMessage = 58;

// Serves as a CLI11 validator: an empty result accepts the text, anything else is the error shown.
// size() counts bytes, not letters, so a letter that UTF-8 encodes in two bytes uses up two of the
// 58.
std::string checkMessage(const std::string& vText) {
    if (vText.size() > kMaxMessage) {
        return "a message has at most 58 bytes (this one has " + std::to_string(vText.size()) + ")";
    }
    return {};
}

// Messages go to and come from a program running on the brick.
std::string noProgramWords(std::uint8_t vStatus) {
    return vStatus == kNoProgram ? "no program is running on the brick to exchange messages with; "
                                   "`ostrel program start NAME` starts one"
                                 : "";
}

} // namespace

int runMessageCommand(const MessageOptions& vOptions, const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    if (vOptions.send) {
        lBlock->writeMessage(vOptions.box, vOptions.text);
        if (const int lFailure = checkLastExchange(*lBlock, vContext, noProgramWords)) {
            return lFailure;
        }
        writeResult(vContext,
                    JsonObject().addNumber("inbox", vOptions.box).addText("message", vOptions.text),
                    "sent to inbox " + std::to_string(vOptions.box));
        return kExitOk;
    }
    Ostrel::MailboxMessage lMessage;
    // The third argument is the opposite of --keep. The empty status has to be tested before
    // checkLastExchange below, which would otherwise end the command with a failure.
    if (!lBlock->readMessage(vOptions.box, lMessage, !vOptions.keep) &&
        lBlock->getCommunication()->lastOutcome().brickStatus == kMailboxEmpty) {
        // An empty queue is an answer, not a failure.
        writeResult(vContext, JsonObject().addNumber("queue", vOptions.box).addFlag("empty", true),
                    "queue " + std::to_string(vOptions.box) + " is empty");
        return kExitOk;
    }
    if (const int lFailure = checkLastExchange(*lBlock, vContext, noProgramWords)) {
        return lFailure;
    }
    // A message is bytes: a program's number or logic value holds zeros, so the text alone
    // would cut it.
    const std::optional<std::int32_t> lNumber = lMessage.number();
    // Checked before any output, so *lNumber below is only read when it holds a value.
    if (vOptions.number && !lNumber) {
        reportError(vContext, "the message in queue " + std::to_string(vOptions.box) + " has " +
                                  std::to_string(lMessage.size) +
                                  " bytes: a number has 4 (a logic value 1)");
        return kExitFailed;
    }
    // Only the first lMessage.size elements belong to the message, so the copy stops there rather
    // than at the end of the container.
    std::vector<long long> lBytes(lMessage.bytes.begin(),
                                  lMessage.bytes.begin() +
                                      static_cast<std::ptrdiff_t>(lMessage.size));
    JsonObject lResult;
    lResult.addNumber("queue", vOptions.box);
    if (vOptions.number) {
        lResult.addNumber("number", *lNumber);
    } else {
        lResult.addText("message", lMessage.text()).addNumbers("bytes", lBytes);
    }
    writeResult(vContext, lResult, vOptions.number ? std::to_string(*lNumber) : lMessage.text());
    return kExitOk;
}

void setupMessageCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // The callbacks run during parsing, after this function has returned, so each one holds a
    // share of the options.
    auto lOptions = std::make_shared<MessageOptions>();
    auto* lCommand =
        vApp.add_subcommand("message", "Exchange mailbox messages with the running program");
    lCommand->require_subcommand(1);
    lCommand->footer("Examples:\n"
                     "  ostrel message send 0 \"go left\"\n"
                     "  ostrel message read 10\n"
                     "  ostrel message read 10 --keep --json\n"
                     "  ostrel message read 11 --number");
    auto* lSend =
        lCommand->add_subcommand("send", "Put a message into one of the program's inboxes");
    lSend->add_option("INBOX", lOptions->box, "Inbox 0-9 (10-19: the program's answer queues)")
        ->required()
        ->check(wholeNumber(0, 19));
    lSend->add_option("TEXT", lOptions->text, "The message, at most 58 bytes")
        ->required()
        ->check(CLI::Validator(checkMessage, "TEXT", "message"));
    // CLI11 runs this before the parent command's callback, so send is set by the time
    // runMessageCommand looks at it. The read subcommand needs no callback, because send starts
    // out false.
    lSend->callback([lOptions] { lOptions->send = true; });
    auto* lRead = lCommand->add_subcommand(
        "read", "Take the oldest message from a queue (the program answers into 10-19)");
    lRead->add_option("QUEUE", lOptions->box, "Queue 0-19")->required()->check(wholeNumber(0, 19));
    lRead->add_flag("--keep", lOptions->keep, "Leave the message in the queue");
    lRead->add_flag("--number", lOptions->number,
                    "Show the message as the number a program sent (4 bytes, or a logic value)");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runMessageCommand(*lOptions, vContext); });
}

} // namespace Cli
