// InputSwitch: the capture device the engine is given, standing in front of the device that
// really captures, so that the window can change the input while the tuner runs. The real device
// is made for a device name (empty: the system default) and replaced only while the capture is
// closed. When offered, one id past the real device's is "no input": it always opens and never
// delivers, so that with no input at all the tuner still starts and the window stays open to
// offer the choice. Standard library only.
//
// Threads: the engine thread calls everything; while open, the reader calls queue,
// takeCompleted, start and stop, which go to the device opened.
#pragma once

#include "services/CaptureDevice.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zarvio {

class InputSwitch final : public services::CaptureDevice {
public:
    using Factory =
        std::function<std::unique_ptr<services::CaptureDevice>(const std::string& name)>;

    // first: the device to start with, made for firstName; factory makes the later ones.
    InputSwitch(std::unique_ptr<services::CaptureDevice> first, std::string firstName,
                Factory factory);
    ~InputSwitch() override;
    InputSwitch(const InputSwitch&) = delete;
    InputSwitch& operator=(const InputSwitch&) = delete;

    // Engine thread, while closed: the next open goes to a new device for name. The device it
    // replaces is kept (closed) for selectPrevious; the one replaced before it is let go on a
    // thread of its own, since its close may still be finishing (a sound server's streams), so
    // that switching back and forth neither keeps every device until the end nor waits here.
    void select(const std::string& name);
    // Devices being let go and not yet gone (for tests).
    size_t releasesPending();
    // Engine thread, while closed: takes back the device the last select replaced (the very same
    // object, so a file played as the microphone goes on where it was). False when there is none.
    bool selectPrevious();
    const std::string& selected() const { return name_; }
    services::CaptureDevice& current() const { return *real_; }

    // Whether an open that finds no real device falls back to "no input". A real device that
    // opens withdraws the offer (so that a device lost later is reported as before).
    void offerSilence(bool offer) { silenceOffered_ = offer; }
    bool silenceOffered() const { return silenceOffered_; }
    // The open device is "no input" (or, closed, the last open was).
    bool silent() const { return silent_.load(); }
    // Why the real device did not open the last time it was tried: its error code (and text when
    // it has one); empty after it opened.
    const std::string& failure() const { return failure_; }

    unsigned deviceCount() override;
    int open(unsigned id, const services::WaveFormat& format) override;
    int queue(services::CaptureBlock& block) override;
    services::CaptureBlock* takeCompleted() override;
    int start() override;
    int stop() override;
    int reset() override;
    int close() override;
    int lastError() const override;
    void clearLastError() override;
    std::string lastErrorText() const override;
    // Goes to the device of the next open (the deliveries follow the device).
    bool setCompletionNotify(std::function<void()> notify) override
    {
        return real_->setCompletionNotify(std::move(notify));
    }

private:
    std::unique_ptr<services::CaptureDevice> real_;
    struct Retired {
        std::unique_ptr<services::CaptureDevice> device;
        std::string name;
    };
    std::vector<Retired> retired_; // at most one: the device before the current one
    struct Release {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Release> releases_;
    void release(std::unique_ptr<services::CaptureDevice> device);
    void joinFinishedReleases();
    std::string name_;
    Factory factory_;
    unsigned realCount_ = 0;
    bool silenceOffered_ = false;
    std::atomic<bool> silent_{false};
    bool silentOpen_ = false;
    std::string failure_;
};

} // namespace zarvio
