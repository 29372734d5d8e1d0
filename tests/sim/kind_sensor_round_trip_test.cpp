// Every sensor kind read through KindSensor against the in-process virtual brick: a change of
// what the world lets it sense is seen on the next reading.
#include <ostrel/sensor_kinds.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

namespace {

// Plugs a catalogue sensor into a virtual brick, sets what the world lets it sense through text
// lines, and checks the number that comes back. The first test walks a table: each row gets its
// own brick, reads through a connected KindSensor, changes the world and reads again without
// moving the clock itself. The second test skips the sensor classes and looks at the brick's input
// state, relying on applyWorldCommand answering an empty string for an accepted line and a message
// for a refused one.
struct RoundTrip {
    const char* kind;
    const char* plug;   ///< The catalogue sensor plugged into port 2.
    const char* before; ///< World line, then the first value read.
    int first;
    const char* after;
    int second;
    // Zero picks the first value, so a row names a field only when it checks a later one: "angle
    // 370" gives 10 in field 0, within one turn, and 370 in field 1, accumulated.
    std::size_t field = 0; ///< Which of the reading's values is compared.
};

// Expected numbers carry each kind's scaling and limits. The eopd-long rows read four times the
// world value, so 100 gives 400, while 300 would give 1200 and stops at 1023. Line position 8 sets
// bit 7, hence 128.
const RoundTrip kRoundTrips[] = {
    {"gyro", "gyro", "rate 2 0", 0, "rate 2 -120", -120},
    {"eopd", "eopd", "proximity 2 100", 100, "proximity 2 250", 250},
    {"eopd-long", "eopd", "proximity 2 100", 400, "proximity 2 300", 1023},
    {"angle", "angle", "angle 2 370", 10, "angle 2 -30", 330},
    {"angle", "angle", "angle 2 370", 370, "angle 2 -30", -30, 1},
    {"barometer", "barometer", "temperature 2 21.5", 215, "temperature 2 -3", -30, 1},
    {"barometer", "barometer", "pressure 2 1013.25", 101324, "pressure 2 900", 90000},
    // At power-up the thermometer measures in half degrees.
    {"temperature", "temperature", "temperature 2 21.5", 215, "temperature 2 -3.2", -35},
    {"distance", "distance", "distance 2 120", 120, "distance 2 1500", 1500},
    {"lineleader", "lineleader", "line 2 0", 0, "line 2 7", 70, 1},
    {"lineleader", "lineleader", "line 2 1", 1, "line 2 8", 128, 2},
};

TEST(KindSensorRoundTripTest, WorldChangeIsSeenOnTheNextReading) {
    for (const RoundTrip& lCase : kRoundTrips) {
        auto lBrick = std::make_shared<Sim::VirtualBrick>(std::make_shared<Sim::ManualClock>());
        auto lCommunication = std::make_shared<Comm::SerialCommunication>();
        ASSERT_TRUE(lCommunication->openLink(Sim::makeLink(lBrick)));
        ASSERT_EQ(Sim::applyWorldCommand(*lBrick, std::string("plug 2 ") + lCase.plug), "");
        const Ostrel::SensorKind* lKind = Ostrel::findSensorKind(lCase.kind);
        ASSERT_TRUE(lKind != nullptr && lKind->make != nullptr) << lCase.kind;
        // Ports count from zero here and from one in world lines, so 1 is the port that "plug 2"
        // filled.
        auto lSensor = lKind->make(lCommunication, 1);
        ASSERT_TRUE(lSensor->connect()) << lCase.kind << ": " << lSensor->problem();
        Ostrel::SensorValues lValues;
        // Set after connect(), so the value has to come from the reading and not from the
        // connection.
        ASSERT_EQ(Sim::applyWorldCommand(*lBrick, lCase.before), "");
        ASSERT_TRUE(lSensor->read(lValues)) << lCase.kind;
        EXPECT_EQ(lValues.value[lCase.field], lCase.first) << lCase.kind;
        ASSERT_EQ(Sim::applyWorldCommand(*lBrick, lCase.after), "");
        ASSERT_TRUE(lSensor->read(lValues)) << lCase.kind;
        EXPECT_EQ(lValues.value[lCase.field], lCase.second) << lCase.kind;
    }
}

TEST(KindSensorRoundTripTest, WorldLinesNeedTheSensorThatSensesThem) {
    Sim::VirtualBrick lBrick(std::make_shared<Sim::ManualClock>());
    EXPECT_NE(Sim::applyWorldCommand(lBrick, "rate 1 10"), "") << "nothing plugged in";
    EXPECT_EQ(Sim::applyWorldCommand(lBrick, "plug 1 gyro"), "");
    EXPECT_NE(Sim::applyWorldCommand(lBrick, "rate 1 5000"), "") << "out of range";
    EXPECT_NE(Sim::applyWorldCommand(lBrick, "proximity 1 10"), "") << "not the gyro's";
    EXPECT_EQ(Sim::applyWorldCommand(lBrick, "rate 1 -33"), "");
    const Sim::InputReading lInput = lBrick.input(0);
    EXPECT_EQ(lInput.device, Sim::Device::Model);
    EXPECT_EQ(lInput.model, "gyro");
    // One entry shows that the refused proximity line left nothing behind on the port.
    ASSERT_EQ(lInput.sensed.size(), 1u);
    EXPECT_EQ(lInput.sensed[0].value, -33);
    EXPECT_NE(Sim::applyWorldCommand(lBrick, "plug 1 nosuch").find("gyro"), std::string::npos)
        << "the catalogue is listed";
}

} // namespace
