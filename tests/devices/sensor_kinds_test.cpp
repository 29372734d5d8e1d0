// The one vocabulary of sensor kinds and sensor ports that the tool, the Python package and the
// web view share.
#include <ostrel/sensor.h>
#include <ostrel/sensor_kinds.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using Ostrel::HiTechnicModel;
namespace Type = Ostrel::SensorType;

// Lookup ignores case and takes an underscore for a hyphen, so "LIGHT_OFF" and "light-off" both
// reach light-ambient. A near miss gets no guess: "colour" and the cut-off "light-" find nothing.
TEST(SensorKindsTest, NamesAndAliasesFindTheirKind) {
    struct Case {
        const char* given;
        const char* name; ///< nullptr: no kind.
        int sensorType;
        HiTechnicModel model;
    };
    const Case lCases[] = {
        {"touch", "touch", Type::kTouch, HiTechnicModel::None},
        {"light-ambient", "light-ambient", Type::kLightInactive, HiTechnicModel::None},
        {"light-off", "light-ambient", Type::kLightInactive, HiTechnicModel::None},
        {"LIGHT_OFF", "light-ambient", Type::kLightInactive, HiTechnicModel::None},
        {"sound-a", "sound-dba", Type::kSoundDba, HiTechnicModel::None},
        {"Sound-DBA", "sound-dba", Type::kSoundDba, HiTechnicModel::None},
        {"color-off", "color-none", Type::kColorNone, HiTechnicModel::None},
        {"color", "color", Type::kColorFull, HiTechnicModel::None},
        {"accelerometer", "accel", Type::kNone, HiTechnicModel::Accelerometer},
        {"irseeker-dc", "irseeker-dc", Type::kNone, HiTechnicModel::IrSeekerDc},
        {"color-hitechnic", "color-hitechnic", Type::kNone, HiTechnicModel::Color},
        {"colour", nullptr, Type::kNone, HiTechnicModel::None},
        {"", nullptr, Type::kNone, HiTechnicModel::None},
        {"light-", nullptr, Type::kNone, HiTechnicModel::None},
    };
    for (const Case& lCase : lCases) {
        const Ostrel::SensorKind* lKind = Ostrel::findSensorKind(lCase.given);
        // Rows without a name end here, because the checks below dereference the kind; for the
        // other rows ASSERT_NE stops the test before a null pointer is used.
        if (lCase.name == nullptr) {
            EXPECT_EQ(lKind, nullptr) << lCase.given;
            continue;
        }
        ASSERT_NE(lKind, nullptr) << lCase.given;
        EXPECT_EQ(lKind->name, lCase.name) << lCase.given;
        EXPECT_EQ(lKind->sensorType, lCase.sensorType) << lCase.given;
        EXPECT_EQ(lKind->hiTechnic, lCase.model) << lCase.given;
    }
}

TEST(SensorKindsTest, EveryNameIsUniqueAndEveryTypeCodeHasOneKind) {
    // Names and aliases go into one set, so an alias that repeats another kind's name fails just
    // as two equal names do. An empty alias means the kind has none and must be left out, or the
    // second such kind would count as a duplicate.
    std::set<std::string> lNames;
    for (const auto& lKind : Ostrel::sensorKinds()) {
        EXPECT_TRUE(lNames.insert(std::string(lKind.name)).second) << lKind.name;
        if (!lKind.alias.empty()) {
            EXPECT_TRUE(lNames.insert(std::string(lKind.alias)).second) << lKind.alias;
        }
        EXPECT_FALSE(lKind.reads.empty()) << lKind.name;
        // A kind is a LEGO sensor set up by a type code, a HiTechnic sensor or one read
        // through its own class, exactly one of them.
        EXPECT_EQ((lKind.sensorType != Type::kNone) + (lKind.hiTechnic != HiTechnicModel::None) +
                      (lKind.make != nullptr),
                  1)
            << lKind.name;
    }
    Ostrel::Sensor lSensor;
    // The loop needs the type codes to run without a gap from kLightActive to kColorNone. Each
    // code must lead to a kind whose name leads back to the same object; pointers are compared, so
    // both lookups have to return entries of one table rather than copies.
    for (int lType = Type::kLightActive; lType <= Type::kColorNone; ++lType) {
        ASSERT_TRUE(lSensor.getSensorMapping(lType).has_value());
        const Ostrel::SensorKind* lKind = Ostrel::sensorKindOfType(lType);
        ASSERT_NE(lKind, nullptr) << lType;
        EXPECT_EQ(Ostrel::findSensorKind(lKind->name), lKind);
    }
    EXPECT_EQ(Ostrel::sensorKindOfType(Type::kNone), nullptr);
    EXPECT_EQ(Ostrel::sensorKindOfType(799), nullptr);
}

// Written ports count from one and indexes from zero, so "S4" gives 3. The whole string has to
// match: "11", " 1" and "1 " are refused with -1, not read up to the first valid digit.
TEST(SensorKindsTest, PortsAreOneToFourWithOrWithoutS) {
    const std::pair<const char*, int> lCases[] = {
        {"1", 0},  {"4", 3},   {"S1", 0}, {"s4", 3},  {"S2", 1},   {"0", -1},  {"5", -1},
        {"S", -1}, {"S5", -1}, {"", -1},  {"11", -1}, {"SS1", -1}, {" 1", -1}, {"1 ", -1},
    };
    for (const auto& [lName, lPort] : lCases) {
        EXPECT_EQ(Ostrel::sensorPortIndex(lName), lPort) << "'" << lName << "'";
    }
}

} // namespace
