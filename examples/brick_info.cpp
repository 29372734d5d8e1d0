// Connects to a brick (the first USB brick, or whatever OSTREL_LINK names), says who it is,
// plays a short tone and disconnects.
#include <ostrel/ostrel.h>

#include <iostream>

int main() {
    Ostrel::Block lBrick;
    if (!lBrick.connect()) {
        std::cerr << "cannot connect: " << lBrick.getCommunication()->lastOutcome().message << "\n";
        return 1;
    }
    std::string lName;
    lBrick.getName(lName);
    std::cout << "name:    " << lName << "\n";
    std::cout << "battery: " << lBrick.getBatteryLevel() << " mV\n";
    lBrick.playTone(440, 200);
    lBrick.disconnect();
    return 0;
}
