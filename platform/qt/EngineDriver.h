// EngineDriver: what the window needs of the tuner engine, so that the window can be built and
// tested against any engine: the real one behind a thin adapter (ShellEngine.h) or a stand-in.
// Window thread only, like the engine itself.
#pragma once

#include <string>

namespace platform {

// What the window shows of the engine's state beside its picture.
struct EngineStatus {
    bool frozen = false;       // the pause button's freeze is on
    bool inputStalled = false; // the capture has delivered nothing for a while
    std::string word;          // what the picture says while not live; empty while live
    std::string mode;          // the mode's label as the header shows it; empty: none yet
};

class EngineDriver {
public:
    virtual ~EngineDriver() = default;

    // 0 on success; otherwise the engine has shown its error box and must not be ticked.
    [[nodiscard]] virtual int start(int width, int height) = 0;
    virtual void tick() = 0;
    virtual void shutdown() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Whether the engine handled the command id.
    virtual bool command(int id) = 0;
    // A tap at drawing-area coordinates; whether it hit anything.
    virtual bool tap(int x, int y) = 0;
    // Asked after every tick and command; an engine that tells nothing reads as live.
    virtual EngineStatus status() const { return {}; }
    // What the picture's part at drawing-area coordinates does, for its tooltip; empty where
    // there is nothing to say.
    virtual std::string toolTipAt(int x, int y) const
    {
        static_cast<void>(x);
        static_cast<void>(y);
        return {};
    }
};

} // namespace platform
