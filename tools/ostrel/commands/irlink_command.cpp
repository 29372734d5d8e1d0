/*
 * Sends one motor command through a HiTechnic IRLink on a sensor port to a Power Functions
 * receiver. The words of the action are worked out first, and they decide which of four requests
 * is sent: direct words for both outputs, speeds for both, a brake or a speed for one. Usage
 * errors are reported before the brick is contacted. After sending, the same values are turned
 * back into words for the text and the JSON.
 */
#include "commands/irlink_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/device_names.h"
#include "support/number_check.h"

#include <ostrel/hitechnic_ir_link.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>

namespace Cli {
namespace {

// The order must match the values of PfDirect, because an index here is cast to that type when
// reading a word, and the type is cast back to an index when writing one.
const char* const kDirectWords[] = {"float", "forward", "backward", "brake"};

std::string upperCase(std::string vText) {
    for (char& lChar : vText) {
        // toupper is undefined for negative values other than EOF, which a plain char can hold for
        // non-ASCII text; hence the cast to unsigned char.
        lChar = static_cast<char>(std::toupper(static_cast<unsigned char>(lChar)));
    }
    return vText;
}

// Gives nothing for any other word, including a number, which is how the caller tells direct words
// from speeds. The match is exact, so "Forward" is not accepted.
std::optional<Ostrel::PfDirect> directNamed(const std::string& vWord) {
    for (int lIndex = 0; lIndex < 4; ++lIndex) {
        if (vWord == kDirectWords[lIndex]) {
            return static_cast<Ostrel::PfDirect>(lIndex);
        }
    }
    return std::nullopt;
}

// A speed -7 to 7; brake as kBrake.
std::optional<int> speedNamed(const std::string& vWord) {
    // Brake shares the return value with the speeds, and callers recognise it by comparing with
    // kBrake, so that constant has to lie outside -7 to 7.
    if (vWord == "brake") {
        return Ostrel::HiTechnicIrLink::kBrake;
    }
    if (vWord == "float") {
        return 0;
    }
    char* lEnd = nullptr;
    const long lSpeed = std::strtol(vWord.c_str(), &lEnd, 10);
    // The whole word must be a number in range: "7" passes, while "8", "5x" and an empty word give
    // nothing.
    if (vWord.empty() || *lEnd != '\0' || lSpeed < -7 || lSpeed > 7) {
        return std::nullopt;
    }
    return static_cast<int>(lSpeed);
}

// A speed -7 to 7, or brake (kBrake), as the text and JSON say it.
std::string speedText(int vSpeed) {
    return vSpeed == Ostrel::HiTechnicIrLink::kBrake ? "brake" : std::to_string(vSpeed);
}

// A brake goes under a key of its own as a flag, so the number behind kBrake never appears as a
// speed in the JSON.
void addSpeed(JsonObject& vJson, const char* vSpeedKey, const char* vBrakeKey, int vSpeed) {
    if (vSpeed == Ostrel::HiTechnicIrLink::kBrake) {
        vJson.addFlag(vBrakeKey, true);
    } else {
        vJson.addNumber(vSpeedKey, vSpeed);
    }
}

} // namespace

int runIrLinkCommand(const IrLinkOptions& vOptions, const CommandContext& vContext) {
    const auto lPort = sensorPortNumber(vOptions.port);
    // Lets the user write the output in either case: "ab" is taken as "AB".
    const std::string lOutput = upperCase(vOptions.output);
    const bool lBoth = lOutput == "AB";
    const auto& lActions = vOptions.actions;
    // For AB two direct words are combo direct; two speeds (a number among them) combo PWM.
    bool lDirect = false;
    auto lA = Ostrel::PfDirect::Float;
    auto lB = Ostrel::PfDirect::Float;
    std::optional<int> lSpeed;
    std::optional<int> lSpeedB;
    // With the wrong number of words neither branch is taken. The speeds then stay empty and
    // lDirect false, which the check further down reports.
    if (lBoth && lActions.size() == 2) {
        const auto lWordA = directNamed(lActions[0]);
        const auto lWordB = directNamed(lActions[1]);
        // Both words must be direct ones. "forward brake" is sent as direct; "brake 5" is not,
        // since 5 is no direct word, and becomes a brake and a speed of 5. "forward 5" fits
        // neither way, because forward is not a speed, and is refused.
        lDirect = lWordA && lWordB;
        if (lDirect) {
            lA = *lWordA;
            lB = *lWordB;
        } else {
            lSpeed = speedNamed(lActions[0]);
            lSpeedB = speedNamed(lActions[1]);
        }
    } else if (!lBoth && lActions.size() == 1) {
        lSpeed = speedNamed(lActions[0]);
    }
    if (!lPort || (lOutput != "A" && lOutput != "B" && !lBoth)) {
        reportError(vContext, "give a port 1-4, a channel 1-4 and the output A, B or AB");
        return kExitUsage;
    }
    // Past this point either lDirect is true or each speed that will be used has a value, so the
    // dereferences below hold.
    if (lBoth ? !lDirect && !(lSpeed && lSpeedB) : !lSpeed) {
        reportError(vContext, lBoth ? "AB takes two words, one for A and one for B: forward, "
                                      "backward, brake or float, or speeds -7 to 7"
                                    : "an output takes a speed -7 to 7, brake or float");
        return kExitUsage;
    }
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    Ostrel::HiTechnicIrLink lLink(lBlock->getCommunication(), *lPort);
    if (!lLink.connect()) {
        const auto& lOutcome = lBlock->getCommunication()->lastOutcome();
        // Separates a broken link, reported from the exchange, from a working link on which the
        // IRLink did not respond as needed; for that the sensor class has its own explanation.
        if (!lOutcome.ok() && lOutcome.code != Comm::OutcomeCode::BrickStatus) {
            return checkLastExchange(*lBlock, vContext);
        }
        reportError(vContext, lLink.problem());
        return kExitFailed;
    }
    // Has to come before the sending below, which uses it.
    lLink.setRepeats(vOptions.repeats);
    // For AB this gives B, but the two calls for both outputs don't use it.
    const auto lWhich = lOutput == "A" ? Ostrel::PfOutput::A : Ostrel::PfOutput::B;
    const bool lBrake = lSpeed && *lSpeed == Ostrel::HiTechnicIrLink::kBrake;
    // The order of the tests matters. Direct words come first because the speeds are empty then,
    // and both outputs come before the brake test because lBrake looks only at the first speed:
    // "AB brake 5" must still reach setSpeeds().
    const bool lSent = lDirect  ? lLink.setOutputs(vOptions.channel, lA, lB)
                       : lBoth  ? lLink.setSpeeds(vOptions.channel, *lSpeed, *lSpeedB)
                       : lBrake ? lLink.brakeMotor(vOptions.channel, lWhich)
                                : lLink.setMotor(vOptions.channel, lWhich, *lSpeed);
    if (!lSent) {
        return checkLastExchange(*lBlock, vContext);
    }
    JsonObject lJson;
    lJson.addNumber("port", *lPort + 1).addNumber("channel", vOptions.channel);
    std::string lText = "channel " + std::to_string(vOptions.channel);
    if (lDirect) {
        lJson.addText("a", kDirectWords[static_cast<int>(lA)])
            .addText("b", kDirectWords[static_cast<int>(lB)]);
        lText += std::string(" A ") + kDirectWords[static_cast<int>(lA)] + " B " +
                 kDirectWords[static_cast<int>(lB)];
    } else if (lBoth) {
        addSpeed(lJson, "speed_a", "brake_a", *lSpeed);
        addSpeed(lJson, "speed_b", "brake_b", *lSpeedB);
        lText += " A " + speedText(*lSpeed) + " B " + speedText(*lSpeedB);
    } else {
        lJson.addText("output", lOutput);
        addSpeed(lJson, "speed", "brake", *lSpeed);
        lText += " " + lOutput + " " + speedText(*lSpeed);
    }
    // Repeats and message are read back from the link object, so the output tells what it used and
    // not just what was asked for.
    lJson.addNumber("repeats", lLink.repeats()).addNumber("message", lLink.lastMessage());
    writeResult(vContext, lJson,
                "sent " + lText +
                    (lLink.repeats() > 1 ? " " + std::to_string(lLink.repeats()) + " times" : ""));
    return kExitOk;
}

void setupIrLinkCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // The parser fills these options after this function has returned; the callback's copy of the
    // pointer keeps them alive until then.
    auto lOptions = std::make_shared<IrLinkOptions>();
    auto* lCommand = vApp.add_subcommand(
        "irlink", "Drive Power Functions motors through a HiTechnic IRLink on port 1-4");
    lCommand->add_option("PORT", lOptions->port, "Input port of the IRLink: 1, 2, 3 or 4")
        ->required()
        ->check(sensorPortValidator());
    // runIrLinkCommand() passes the channel on unchecked, so its range is enforced here. The same
    // goes for --repeat below.
    lCommand->add_option("CHANNEL", lOptions->channel, "The receiver's channel, 1-4")
        ->required()
        ->check(wholeNumber(1, 4));
    lCommand->add_option("OUTPUT", lOptions->output, "A (red), B (blue), or AB for both at once")
        ->required();
    // Takes a list, since A or B needs one word and AB needs two. The right number depends on
    // OUTPUT, so runIrLinkCommand() checks it.
    lCommand
        ->add_option("ACTION", lOptions->actions,
                     "For A or B: a speed -7 to 7, brake or float (kept until changed); for AB: "
                     "forward, backward, brake or float for A, then for B (combo direct), or a "
                     "speed -7 to 7, brake or float each (combo PWM); the receiver stops both "
                     "unless the command comes again within 1.2 s")
        ->required();
    lCommand
        ->add_option("--repeat", lOptions->repeats,
                     "Send the command 1-5 times, spaced as LEGO's remote controls space them, "
                     "for a receiver that may miss one")
        ->check(wholeNumber(1, 5));
    lCommand->footer("Examples:\n"
                     "  ostrel irlink 2 1 A 7\n"
                     "  ostrel irlink 2 1 B -3 --json\n"
                     "  ostrel irlink 2 4 A brake\n"
                     "  ostrel irlink 2 1 AB forward backward\n"
                     "  ostrel irlink 2 1 AB 5 -3 --repeat 5");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runIrLinkCommand(*lOptions, vContext); });
}

} // namespace Cli
