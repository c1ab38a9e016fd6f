/*
 * Maps a program number to a row of the timbre data by a linear scan, which relies on the rows
 * staying in ascending program order.
 */
#include "audio/TimbreTable.h"

namespace audio {

// clang-format off
const std::array<TimbreRow, kTimbreRows> TimbreTable = {{
    //  program    attack  decay  release  weights
    {   0, 0,     30,   3000,   150, {10,  7,  5,  3,  1}},
    {  10, 0,    200,    500,     1, { 2, 10,  6,  2,  1}},
    {  19, 0,    400,   9000,  2000, {10,  7,  5,  3,  1}},
    {  21, 0,    100,   8000,   200, { 8,  8,  8,  8,  5}},
    {  22, 0,    150,   8000,   100, { 7,  8,  8,  8,  5}},
    {  26, 0,     30,   4000,   250, { 2,  5, 10,  6,  3}},
    {  27, 0,    100,  15000,   250, { 2,  5, 10,  6,  3}},
    {  40, 0,    100,   8000,   200, { 8,  5,  8,  6,  9}},
    {  64, 0,    200,   8000,   100, { 2,  6,  8,  7,  5}},
    {  73, 0,     50,   8000,   100, {10,  0,  3,  0,  1}},
    {  78, 0,     50,   8000,   150, { 0, 10,  0,  0,  0}},
    { 118, 0,      3,    100,     1, {10,  3,  2,  0,  0}},
    { 127, 0,      1,     30,     1, {10,  0,  0,  0,  0}},
}};
// clang-format on

int ChooseTimbreRow(int8_t program)
{
    // Requests above 118 match nothing in the loop and keep this row, whose 127 is the int8_t
    // maximum.
    int row = kTimbreRows - 1;
    for (int r = 0; r < kTimbreRows - 1; ++r) {
        if (TimbreTable[r].program >= program) {
            row = r;
            break;
        }
    }
    // The sum test compares distances without dividing: 23 lies between 22 and 26, and 48 > 46
    // steps back to 22, while 24 gives 48 > 48 and stays at 26. Requests of 0 or less stop at row
    // 0, where row - 1 would be outside the table.
    if (row > 0 && TimbreTable[row - 1].program + TimbreTable[row].program > 2 * program) {
        --row;
    }
    return row;
}

} // namespace audio
