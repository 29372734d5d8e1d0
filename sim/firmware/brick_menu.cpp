// The brick's menus on the virtual brick's screen: drawn with its own font and pictures.
#include "firmware/brick_menu.h"

#include "commands/program_commands.h"
#include "firmware/brick_state.h"
#include "firmware/lcd_canvas.h"
#include "firmware/lcd_font.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace Sim {
namespace {

// BrickMenu::mainItem indexes this list, and stepped() wraps the index at kMainCount. An entry
// added here needs the count raised with it, and an entry removed needs it lowered, or the index
// would run past the end.
const char* const kMainItems[] = {"My Files", "NXT Program", "View", "Settings", "Bluetooth"};
constexpr int kMainCount = 5;
const char* const kFolders[] = {"Software files", "Sound files", "Other files"};
constexpr int kFolderCount = 3;

// A battery outline of 12 x 7 with a nub; its four cells are filled by charge.
const char* const kBattery[] = {
    "##########..", "#........#..", "#........###", "#........###",
    "#........###", "#........#..", "##########..",
};
// Bluetooth, drawn as a rune of two stacked arrow heads on a staff.
const char* const kBluetooth[] = {
    "..#..", "..##.", "#.#.#", ".###.", "#.#.#", "..##.", "..#..",
};

// The character is taken as unsigned char because std::tolower is undefined for negative values,
// which a plain char above 127 can give.
std::string lowered(std::string vText) {
    std::transform(vText.begin(), vText.end(), vText.begin(),
                   [](unsigned char vCharacter) { return std::tolower(vCharacter); });
    return vText;
}

// Only the name is lowered, so the ending has to be passed in lower case: "Demo.RXE" ends with
// ".rxe", but nothing ends with ".RXE".
bool endsWith(const std::string& vName, const char* vEnding) {
    const std::string lEnding = vEnding;
    const std::string lName = lowered(vName);
    return lName.size() >= lEnding.size() &&
           lName.compare(lName.size() - lEnding.size(), lEnding.size(), lEnding) == 0;
}

// The files of one folder, newest first as the brick lists them.
std::vector<std::string> folderFiles(const BrickState& vState, int vFolder) {
    std::vector<std::string> lNames;
    for (const FlashFile& lFile : vState.flash.files()) {
        const bool lProgram = endsWith(lFile.name, ".rxe");
        const bool lSound = endsWith(lFile.name, ".rso");
        const bool lWanted = vFolder == 0 ? lProgram : vFolder == 1 ? lSound : !lProgram && !lSound;
        // A data file stands in flash from the moment it is opened, so one declared with 100 bytes
        // and holding 40 is left out here until it is filled or cropped.
        if (lWanted && lFile.contents.size() == lFile.size) {
            // The flash lists its files oldest first; putting each in front turns the order round.
            lNames.insert(lNames.begin(), lFile.name);
        }
    }
    return lNames;
}

// The remainder of a negative number is negative in C++, so the count is added and the remainder
// taken again: from item 0 of 5 one step left gives -1, then 4. An empty list gives 0, which also
// avoids dividing by zero.
int stepped(int vItem, int vStep, int vCount) {
    return vCount == 0 ? 0 : ((vItem + vStep) % vCount + vCount) % vCount;
}

// 0-4 cells of charge between an empty (6.1 V) and a full (8.1 V) set of cells.
int batteryCells(int vMillivolts) { return std::clamp((vMillivolts - 6100) / 500, 0, 4); }

// The words the interface shows for a program's end; null when it shows none.
const char* endingText(ProgramStatus vStatus) {
    switch (vStatus) {
    case ProgramStatus::Ended: return "Ended";
    case ProgramStatus::Stopped: return "Aborted!";
    case ProgramStatus::Failed: return "File error!";
    case ProgramStatus::Idle:
    case ProgramStatus::Running: break;
    }
    return nullptr;
}

// What one screen holds, besides the status line.
struct View {
    std::string title;
    std::string item;
    std::string position;
    bool arrows = false;
};

// A running program comes before an ended one, and both come before the menus. pressButton() tests
// in the same order, so a press acts on the screen that is shown; change the two together.
View currentView(const BrickState& vState) {
    const BrickMenu& lMenu = vState.menu;
    View lView;
    if (!vState.runningProgram.empty()) {
        lView.title = "Running";
        lView.item = vState.runningProgram;
        lView.position = "EXIT: stop";
        return lView;
    }
    if (const char* lEnd = endingText(vState.programStatus)) {
        // How the program ended, shown a moment before the menus come back.
        lView.title = lEnd;
        lView.item = vState.programFileName;
        return lView;
    }
    if (lMenu.level == 0) {
        lView.item = kMainItems[lMenu.mainItem];
        lView.arrows = true;
        return lView;
    }
    if (lMenu.level == 1) {
        lView.title = "My Files";
        lView.item = kFolders[lMenu.folder];
        lView.arrows = true;
        return lView;
    }
    const auto lFiles = folderFiles(vState, lMenu.folder);
    lView.title = kFolders[lMenu.folder];
    if (lFiles.empty()) {
        lView.item = "Empty";
        return lView;
    }
    // Files may have gone since the item was chosen, so the index is held to the last one: item 4
    // of a list now 3 long shows as "3/3". The menu itself is corrected at the next press.
    const int lItem = std::min(lMenu.fileItem, static_cast<int>(lFiles.size()) - 1);
    lView.item = lFiles[static_cast<std::size_t>(lItem)];
    lView.position = std::to_string(lItem + 1) + "/" + std::to_string(lFiles.size());
    lView.arrows = lFiles.size() > 1;
    return lView;
}

void draw(LcdCanvas& vCanvas, const BrickState& vState, const View& vView) {
    vCanvas.clear();
    vCanvas.picture(0, 0, kBattery, 7);
    const int lCells = batteryCells(vState.batteryMillivolts);
    // The cells stand at columns 2, 4, 6 and 8 inside the outline, with a blank column between
    // them. At 7800 mV three are filled: 1700 / 500 is 3, the rest dropped.
    for (int lCell = 0; lCell < lCells; ++lCell) {
        vCanvas.fillRect(2 + 2 * lCell, 2, 1, 3, true);
    }
    vCanvas.picture(LcdCanvas::kWidth - 5, 0, kBluetooth, 7);
    vCanvas.centredText(0, vState.name.substr(0, 12));
    vCanvas.fillRect(0, 9, LcdCanvas::kWidth, 1, true);
    vCanvas.centredText(16, vView.title);
    // The bar is filled before the item is written on it with cleared pixels; filled afterwards,
    // it would cover the text.
    vCanvas.fillRect(1, 30, LcdCanvas::kWidth - 2, 11, true);
    vCanvas.centredText(32, vView.item.substr(0, 16), false);
    if (vView.arrows) {
        vCanvas.text(1, 48, "<");
        vCanvas.text(LcdCanvas::kWidth - LcdFont::kGlyphWidth - 1, 48, ">");
    }
    vCanvas.centredText(48, vView.position);
}

} // namespace

// Each press is handled by the first screen that applies and goes no further, so one press moves
// by one level at most.
void pressButton(BrickState& vState, Button vButton, std::chrono::microseconds vNow) {
    BrickMenu& lMenu = vState.menu;
    // Enter and exit step by 0, so the calls to stepped() below leave the chosen item where it is.
    const int lStep = vButton == Button::Left ? -1 : vButton == Button::Right ? 1 : 0;
    if (!vState.runningProgram.empty()) {
        if (vButton == Button::Exit) {
            stopProgram(vState, vNow);
        }
        return;
    }
    if (endingText(vState.programStatus) != nullptr) {
        // Any button takes a program's end off the screen, and does nothing more.
        vState.programStatus = ProgramStatus::Idle;
        return;
    }
    if (lMenu.level == 0) {
        lMenu.mainItem = stepped(lMenu.mainItem, lStep, kMainCount);
        if (vButton == Button::Enter && lMenu.mainItem == 0) {
            lMenu.level = 1;
        }
        return;
    }
    if (lMenu.level == 1) {
        lMenu.folder = stepped(lMenu.folder, lStep, kFolderCount);
        if (vButton == Button::Enter) {
            lMenu.level = 2;
            // The index belongs to the folder last opened, so a newly opened one starts at its
            // newest file.
            lMenu.fileItem = 0;
        }
        lMenu.level = vButton == Button::Exit ? 0 : lMenu.level;
        return;
    }
    const auto lFiles = folderFiles(vState, lMenu.folder);
    const int lCount = static_cast<int>(lFiles.size());
    // The index is held to the list as it is now before the step is taken: item 4 of 3 files with
    // Right becomes 2, then wraps to 0. For an empty folder it ends as 0.
    lMenu.fileItem = stepped(std::min(lMenu.fileItem, std::max(lCount - 1, 0)), lStep, lCount);
    // Only the software folder runs its files; enter on a sound or other file changes nothing. The
    // count guards the index into an empty list.
    if (vButton == Button::Enter && lMenu.folder == 0 && lCount > 0) {
        startProgram(vState, lFiles[static_cast<std::size_t>(lMenu.fileItem)], vNow);
    }
    lMenu.level = vButton == Button::Exit ? 1 : lMenu.level;
}

void takeInsertedButton(BrickState& vState, std::chrono::microseconds vNow) {
    std::uint8_t& lInserted = ioMapOf(vState, *firmwareModule(kUiModule))[kUiButtonOffset];
    // The code is copied first, since lInserted refers to the byte in the map that is cleared
    // next.
    const std::uint8_t lCode = lInserted;
    lInserted = 0; // taken, as the firmware's interface clears it
    // A host can write any byte here, so the range is checked before the cast; other codes are
    // dropped, though still cleared.
    if (lCode >= static_cast<std::uint8_t>(Button::Left) &&
        lCode <= static_cast<std::uint8_t>(Button::Exit)) {
        pressButton(vState, static_cast<Button>(lCode), vNow);
    }
}

// The pointer leads straight into the display's IO map, which ioMapOf() makes at the first call
// and doesn't resize later.
std::uint8_t* screenMemory(BrickState& vState) {
    return ioMapOf(vState, *firmwareModule(kDisplayModule)).data() + kScreenOffset;
}

void refreshScreen(BrickState& vState) {
    if (vState.menu.programScreen) {
        return;
    }
    const View lView = currentView(vState);
    // The text joins everything draw() depends on, so a new element on the screen has to be added
    // here too, or its changes won't be drawn. The battery counts as cells, not millivolts: 7800
    // and 7700 both give 3 and cause no redraw.
    const std::string lDrawn =
        vState.name + '\n' + std::to_string(batteryCells(vState.batteryMillivolts)) + '\n' +
        lView.title + '\n' + lView.item + '\n' + lView.position + '\n' + (lView.arrows ? ">" : "");
    // The text is never empty, as it holds the line breaks, so the first call with an empty
    // `drawn` draws.
    if (lDrawn == vState.menu.drawn) {
        return;
    }
    vState.menu.drawn = lDrawn;
    LcdCanvas lCanvas(screenMemory(vState));
    draw(lCanvas, vState, lView);
}

} // namespace Sim
