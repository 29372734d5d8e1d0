/*
 * Checks the table that turns a sensor code into the input setting sent to the brick, and the
 * rules for when a change of code sends one. Setting a code looks it up, remembers it and, if both
 * a port and a transport are there, sends its type and mode for that port. The light and color
 * switches go through the same table but act only from or to certain codes. Tests that set a code
 * first clear the list of sent telegrams, so that only the step under test is counted.
 */
#include "scripted_link.h"

#include <ostrel/sensor.h>

#include <gtest/gtest.h>

#include <ostream>

#include <optional>

using OstrelTest::Bytes;
using OstrelTest::makeScriptedTransport;
using OstrelTest::replyWith;

namespace {

struct TypeCase {
    int sensorType;
    std::uint8_t inputType;
    std::uint8_t inputMode;
};

void PrintTo(const TypeCase& vCase, std::ostream* vStream) { *vStream << vCase.sensorType; }

class SensorTypeTableTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(SensorTypeTableTest, SendsTheCodesInputSetting) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = replyWith({});
    Ostrel::Sensor lSensor;
    lSensor.setCommunication(lTransport.communication);
    // The port has to be set before the code here, or the code would only be remembered and no
    // telegram would go out.
    lSensor.setPort(2);
    // 2 is the result when the setting was sent and answered; 1 means the code was only
    // remembered, and -1 that it was refused.
    EXPECT_EQ(lSensor.setSensorType(GetParam().sensorType), 2);
    EXPECT_EQ(lSensor.getSensorType(), GetParam().sensorType);
    ASSERT_EQ(lTransport.script->sent.size(), 1u);
    EXPECT_EQ(lTransport.script->sent[0],
              (Bytes{0x00, 0x05, 0x02, GetParam().inputType, GetParam().inputMode}));
    // The lookup must give the same pair that was just sent, because the switch tests below take
    // their expected bytes from it.
    EXPECT_EQ(lSensor.getSensorMapping(GetParam().sensorType),
              (Ostrel::SensorMapping{GetParam().inputType, GetParam().inputMode}));
}

// The rows cover 800 to 810 without a gap. The next test expects 799 and 811 to be refused, so a
// code added at either end needs a row here and a change there.
INSTANTIATE_TEST_SUITE_P(AllCodes, SensorTypeTableTest,
                         ::testing::Values(TypeCase{800, 0x05, 0x80}, TypeCase{801, 0x06, 0x80},
                                           TypeCase{802, 0x01, 0x20}, TypeCase{803, 0x07, 0x80},
                                           TypeCase{804, 0x08, 0x80}, TypeCase{805, 0x0B, 0x00},
                                           TypeCase{806, 0x0D, 0x80}, TypeCase{807, 0x0E, 0x80},
                                           TypeCase{808, 0x0F, 0x80}, TypeCase{809, 0x10, 0x80},
                                           TypeCase{810, 0x11, 0x80}),
                         [](const ::testing::TestParamInfo<TypeCase>& vInfo) {
                             return std::to_string(vInfo.param.sensorType);
                         });

TEST(SensorTypeTest, CodesOutsideTheTableAreRefusedAndChangeNothing) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Sensor lSensor;
    lSensor.setCommunication(lTransport.communication);
    lSensor.setPort(0);
    // A fresh sensor already holds -1, yet setting -1 is refused like other unknown codes, so a
    // sensor cannot be put back to having no code this way.
    EXPECT_EQ(lSensor.setSensorType(-1), -1);
    EXPECT_EQ(lSensor.getSensorType(), -1);
    lSensor.setSensorType(802);
    // Setting 802 sent its own telegram. It is dropped here so that the final check sees only what
    // the refused codes send.
    lTransport.script->sent.clear();
    // 799 and 811 lie just outside the table. After each refusal the earlier 802 must still be in
    // place.
    for (int lCode : {799, 811, -1, 0}) {
        EXPECT_EQ(lSensor.setSensorType(lCode), -1) << lCode;
        EXPECT_EQ(lSensor.getSensorType(), 802) << lCode;
        EXPECT_FALSE(lSensor.getSensorMapping(lCode).has_value()) << lCode;
    }
    EXPECT_TRUE(lTransport.script->sent.empty());
}

// A code set too early is no error: the result is 1 and the code can be read back. Either missing
// part, port or transport, is enough to hold the telegram back.
TEST(SensorTypeTest, WithoutPortOrTransportTheCodeIsOnlyRemembered) {
    Ostrel::Sensor lFresh;
    EXPECT_EQ(lFresh.setSensorType(805), 1);
    EXPECT_EQ(lFresh.getSensorType(), 805);

    auto lTransport = makeScriptedTransport();
    Ostrel::Sensor lNoPort;
    lNoPort.setCommunication(lTransport.communication);
    EXPECT_EQ(lNoPort.setSensorType(802), 1);

    Ostrel::Sensor lNoTransport;
    lNoTransport.setPort(1);
    EXPECT_EQ(lNoTransport.setSensorType(802), 1);
    EXPECT_TRUE(lTransport.script->sent.empty());
}

struct SwitchCase {
    const char* name;
    int from;
    // A plain function pointer is enough, since lambdas without a capture convert to it.
    void (*action)(Ostrel::Sensor&);
    int to; // the code afterwards; a change means its input setting went out
};

void PrintTo(const SwitchCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class SensorSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SensorSwitchTest, SwitchesOnlyBetweenRelatedCodes) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = replyWith({});
    Ostrel::Sensor lSensor;
    lSensor.setCommunication(lTransport.communication);
    lSensor.setPort(3);
    lSensor.setSensorType(GetParam().from);
    // The starting code has just sent its own setting, which would otherwise be counted as the
    // action's telegram.
    lTransport.script->sent.clear();

    GetParam().action(lSensor);

    EXPECT_EQ(lSensor.getSensorType(), GetParam().to);
    // An unchanged code must send nothing, whether the switch did not apply or the code was
    // already the wanted one.
    if (GetParam().to == GetParam().from) {
        EXPECT_TRUE(lTransport.script->sent.empty());
    } else {
        const auto lMapping = lSensor.getSensorMapping(GetParam().to);
        ASSERT_TRUE(lMapping.has_value());
        ASSERT_EQ(lTransport.script->sent.size(), 1u);
        EXPECT_EQ(lTransport.script->sent[0],
                  (Bytes{0x00, 0x05, 0x03, lMapping->inputType, lMapping->inputMode}));
    }
}

// enableLight only moves 801 to 800, and disableLight only 800 to 801; on touch or color codes
// they do nothing. changeColor looks at the wanted code alone: 805 and 811, on either side of the
// color codes, are refused, while 808 is accepted even from a light code.
INSTANTIATE_TEST_SUITE_P(
    Switches, SensorSwitchTest,
    ::testing::Values(SwitchCase{"EnableLightFrom801", 801,
                                 [](Ostrel::Sensor& vSensor) { vSensor.enableLight(); }, 800},
                      SwitchCase{"EnableLightFrom800", 800,
                                 [](Ostrel::Sensor& vSensor) { vSensor.enableLight(); }, 800},
                      SwitchCase{"EnableLightOnTouch", 802,
                                 [](Ostrel::Sensor& vSensor) { vSensor.enableLight(); }, 802},
                      SwitchCase{"DisableLightFrom800", 800,
                                 [](Ostrel::Sensor& vSensor) { vSensor.disableLight(); }, 801},
                      SwitchCase{"DisableLightFrom801", 801,
                                 [](Ostrel::Sensor& vSensor) { vSensor.disableLight(); }, 801},
                      SwitchCase{"DisableLightOnColor", 807,
                                 [](Ostrel::Sensor& vSensor) { vSensor.disableLight(); }, 807},
                      SwitchCase{"ChangeColor806To810", 806,
                                 [](Ostrel::Sensor& vSensor) { vSensor.changeColor(810); }, 810},
                      SwitchCase{"ChangeColor810To806", 810,
                                 [](Ostrel::Sensor& vSensor) { vSensor.changeColor(806); }, 806},
                      SwitchCase{"ChangeColorToSameCode", 806,
                                 [](Ostrel::Sensor& vSensor) { vSensor.changeColor(806); }, 806},
                      SwitchCase{"ChangeColorTo805", 806,
                                 [](Ostrel::Sensor& vSensor) { vSensor.changeColor(805); }, 806},
                      SwitchCase{"ChangeColorTo811", 806,
                                 [](Ostrel::Sensor& vSensor) { vSensor.changeColor(811); }, 806},
                      // Nothing ties changeColor to a color sensor already being set.
                      SwitchCase{"ChangeColorFromLight", 800,
                                 [](Ostrel::Sensor& vSensor) { vSensor.changeColor(808); }, 808}),
    [](const ::testing::TestParamInfo<SwitchCase>& vInfo) { return vInfo.param.name; });

} // namespace
