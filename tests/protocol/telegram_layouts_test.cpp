#include "protocol/telegram_layouts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using Ostrel::Layout::Field;
using Body = std::array<std::uint8_t, 6>;
constexpr std::uint8_t kFill = 0x5A;

struct Written {
    Body bytes;
    std::int64_t readBack;
};

// Puts vValue into a body of fill bytes through the field and reads it back.
template <typename T> Written roundTrip(Field<T> vField, std::int64_t vValue) {
    Body lBody;
    lBody.fill(kFill);
    vField.put(lBody.data(), vValue);
    return {lBody, static_cast<std::int64_t>(vField.get(lBody.data()))};
}

// A field's width and signedness decide its bytes: written low byte first, read back to the
// same value, two's complement for negatives, and nothing written past its width.
TEST(TelegramLayoutsTest, FieldsWriteAndReadTheirOwnBytesOnly) {
    const struct {
        const char* name;
        Written got;
        Body bytes;
        std::int64_t value;
    } lCases[] = {
        {"s8 -1",
         roundTrip(Field<std::int8_t>{1}, -1),
         {kFill, 0xFF, kFill, kFill, kFill, kFill},
         -1},
        {"u8 200",
         roundTrip(Field<std::uint8_t>{1}, 200),
         {kFill, 200, kFill, kFill, kFill, kFill},
         200},
        {"u16 0xBEEF",
         roundTrip(Field<std::uint16_t>{1}, 0xBEEF),
         {kFill, 0xEF, 0xBE, kFill, kFill, kFill},
         0xBEEF},
        {"s16 -2",
         roundTrip(Field<std::int16_t>{0}, -2),
         {0xFE, 0xFF, kFill, kFill, kFill, kFill},
         -2},
        {"u32 4000000000",
         roundTrip(Field<std::uint32_t>{1}, 4000000000),
         {kFill, 0x00, 0x28, 0x6B, 0xEE, kFill},
         4000000000},
        {"s32 -100000",
         roundTrip(Field<std::int32_t>{2}, -100000),
         {kFill, kFill, 0x60, 0x79, 0xFE, 0xFF},
         -100000},
    };
    for (const auto& lCase : lCases) {
        EXPECT_EQ(lCase.got.bytes, lCase.bytes) << lCase.name;
        EXPECT_EQ(lCase.got.readBack, lCase.value) << lCase.name;
    }
}

} // namespace
