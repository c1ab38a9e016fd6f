/*
 * Compares each built-in tuning with an expected record built up from zeros, byte for byte, so
 * unused name bytes and note slots count too.
 */
#include "tuning/InstrumentTable.h"

#include <cstring>
#include <gtest/gtest.h>

using analysis::TuningRecord;
using tuning::InstrumentTable;

TEST(InstrumentTable, RowsAreByteExact)
{
    struct Row {
        const char* name;
        int8_t count;
        int8_t notes[6];
    };
    const Row rows[] = {
        {"Guitar", 6, {40, 45, 50, 55, 59, 64}},    {"Violin", 4, {55, 62, 69, 76, 0, 0}},
        {"Viola", 4, {48, 55, 62, 69, 0, 0}},       {"Cello", 4, {36, 43, 50, 57, 0, 0}},
        {"Double Bass", 4, {28, 33, 38, 43, 0, 0}}, {"Pipa", 4, {45, 50, 52, 57, 0, 0}},
        {"Erhu", 2, {50, 57, 0, 0, 0, 0}},
    };
    // 19 bytes are 12 of name, one count and six notes, leaving no padding to upset memcmp.
    static_assert(sizeof(InstrumentTable) == 7 * 19);
    for (int i = 0; i < tuning::kInstrumentCount; ++i) {
        SCOPED_TRACE(i);
        TuningRecord expected{};
        // The terminator comes from the zeroed record: "Double Bass" fills 11 bytes and leaves one
        // zero.
        std::memcpy(expected.name, rows[i].name, std::strlen(rows[i].name));
        expected.count = rows[i].count;
        std::memcpy(expected.notes, rows[i].notes, 6);
        EXPECT_EQ(std::memcmp(&InstrumentTable[i], &expected, sizeof expected), 0);
    }
}

TEST(InstrumentTable, NullTuningIsEmpty)
{
    TuningRecord expected{};
    std::memcpy(expected.name, "Null", 4);
    // Beyond the four letters every byte must be zero, the count included.
    EXPECT_EQ(std::memcmp(&tuning::NullTuning, &expected, sizeof expected), 0);
}
