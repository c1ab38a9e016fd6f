// NullShell: a shell with no window behind it, for runs that only need the engine to have one
// (benchmarks, the soak and allocation tests). Boxes are counted and return at once; commands,
// button checks and quits go nowhere; the event loop has nothing to do. Engine thread only.
#pragma once

#include "services/Shell.h"

namespace services {

class NullShell final : public Shell {
public:
    void noticeBox(const char*, const char*) override { ++notices; }
    void sendCommand(int) override {}
    void setButtonCheck(int, bool) override {}
    void quit() override {}
    void processEvents() override {}

    int notices = 0; // boxes shown (errors included)
};

} // namespace services
