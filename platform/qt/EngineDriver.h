// EngineDriver: what the window needs of the tuner engine, so that the window can be built and
// tested against any engine: the real one behind a thin adapter (ShellEngine.h) or a stand-in.
// Window thread only, like the engine itself.
#pragma once

namespace platform {

class EngineDriver {
public:
    virtual ~EngineDriver() = default;

    // 0 on success; otherwise the engine has shown its error box and must not be ticked.
    [[nodiscard]] virtual int start(int width, int height) = 0;
    virtual void tick() = 0;
    virtual void shutdown() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Composes and presents that rectangle of the drawing area (logical pixels).
    virtual void repaint(int x, int y, int w, int h) = 0;
    // Whether the engine handled the command id.
    virtual bool command(int id) = 0;
    // A tap at drawing-area coordinates; whether it hit anything.
    virtual bool tap(int x, int y) = 0;
};

} // namespace platform
