// The analyzer's CSV output read back into rows, for the tests of the analyzer library and of the
// zarvio-analyze executable. A row without a note is a frame that found no pitch.
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace support {

struct AnalyzerCsvRow {
    double time;
    bool yields;
    double freq;
    std::string note;
    double cents;
};

// Checks the header line and the shape of every row as it reads them.
inline std::vector<AnalyzerCsvRow> ParseAnalyzerCsv(const std::string& text)
{
    std::vector<AnalyzerCsvRow> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time_s,freq_hz,note,cents");
    while (std::getline(in, line)) {
        AnalyzerCsvRow r{};
        char note[8] = {};
        if (std::sscanf(line.c_str(), "%lf,%lf,%7[^,],%lf", &r.time, &r.freq, note, &r.cents) ==
            4) {
            r.yields = true;
            r.note = note;
        } else {
            EXPECT_EQ(std::sscanf(line.c_str(), "%lf,,,", &r.time), 1) << line;
        }
        rows.push_back(r);
    }
    return rows;
}

} // namespace support
