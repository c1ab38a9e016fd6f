// What a test's temporary stream (std::tmpfile) holds so far, for tests that hand a program its
// output and error streams.
#pragma once

#include <cstdio>
#include <string>

inline std::string ReadAll(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        s += static_cast<char>(c);
    }
    return s;
}
