#include <ostrel/ostrel.h>

#include <iostream>

// Opens every kind of link once, which pulls every link's code (and its system library) in.
int main() {
    Comm::SerialCommunication lCommunication;
    for (const char* lUri : {"usb://", "serial:///nonexistent", "tcp://127.0.0.1:1"}) {
        if (!lCommunication.openUri(lUri)) {
            std::cout << lUri << ": " << lCommunication.lastOutcome().message << "\n";
        }
    }
    return 0;
}
