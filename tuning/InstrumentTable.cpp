#include "tuning/InstrumentTable.h"

namespace tuning {

// clang-format off
const analysis::TuningRecord InstrumentTable[kInstrumentCount] = {
    {"Guitar",      6, {40, 45, 50, 55, 59, 64}}, // E2 A2 D3 G3 B3 E4
    {"Violin",      4, {55, 62, 69, 76, 0, 0}},   // G3 D4 A4 E5
    {"Viola",       4, {48, 55, 62, 69, 0, 0}},   // C3 G3 D4 A4
    {"Cello",       4, {36, 43, 50, 57, 0, 0}},   // C2 G2 D3 A3
    {"Double Bass", 4, {28, 33, 38, 43, 0, 0}},   // E1 A1 D2 G2
    {"Pipa",        4, {45, 50, 52, 57, 0, 0}},   // A2 D3 E3 A3
    {"Erhu",        2, {50, 57, 0, 0, 0, 0}},     // D3 A3
};
// clang-format on

const analysis::TuningRecord NullTuning = {"Null", 0, {0, 0, 0, 0, 0, 0}};

} // namespace tuning
