// The data log a running program writes, as firmware 1.29's command handler reads it back.
#include "nxc_compiler.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace OstrelTest;

const Bytes kStartDemo = join({{0x00, 0x00}, nameField("Demo.rxe")});

TEST(ProgramDatalog, HoldsWhatTheProgramWroteOldestFirst) {
    OSTREL_REQUIRE_NBC();
    // Entries of 1, 2 and 3 bytes, and one of 61 bytes, which is refused. NXC sends an entry
    // as text: its last byte goes as the NUL.
    std::string lErrors;
    const auto lProgram = OstrelTest::compileNxc(R"(long tooLong;
        task main() {
            DatalogWriteType a; byte entry[];
            for (int n = 1; n <= 3; n++) {
                ArrayInit(entry, 0, n);
                entry[0] = 10 + n;
                a.Message = entry; SysDatalogWrite(a);
            }
            ArrayInit(entry, 7, 61); a.Message = entry; SysDatalogWrite(a); tooLong = a.Result;
            while (true) Wait(100);
        })",
                                                 lErrors);
    ASSERT_TRUE(lProgram) << lErrors;
    SimBrick lSim;
    ASSERT_TRUE(lSim.brick.putFile("log.rxe", lProgram->rxe));
    ASSERT_EQ(lSim.ask(join({{0x00, 0x00}, nameField("log.rxe")}))[2], 0x00);
    lSim.wait(50);
    const Bytes lFirst = join({{0x02, 0x19, 0x00, 1, 0}, zeros(59)});
    EXPECT_EQ(lSim.ask({0x00, 0x19, 0x00}), lFirst) << "a read that keeps it";
    EXPECT_EQ(lSim.ask({0x00, 0x19, 0x01}), lFirst);
    EXPECT_EQ(lSim.ask({0x00, 0x19, 0x01}), join({{0x02, 0x19, 0x00, 2, 12, 0}, zeros(58)}));
    EXPECT_EQ(lSim.ask({0x00, 0x19, 0x01}), join({{0x02, 0x19, 0x00, 3, 13, 0, 0}, zeros(57)}));
    EXPECT_EQ(lSim.ask({0x00, 0x19, 0x01}), join({{0x02, 0x19, 0x40}, zeros(61)}));
    // A new program starts with an empty log.
    ASSERT_EQ(lSim.ask({0x00, 0x01})[2], 0x00);
    ASSERT_EQ(lSim.ask(kStartDemo)[2], 0x00);
    EXPECT_EQ(lSim.ask({0x00, 0x19, 0x01}), join({{0x02, 0x19, 0x40}, zeros(61)}));
}

} // namespace
