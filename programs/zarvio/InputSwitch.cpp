/*
 * Forwards capture calls to a replaceable real device, or answers them itself while the last
 * successful open was "no input". Devices must be counted before opening, because open tells the
 * silent id from a real one by the last count. A replaced device is kept for one step back, and an
 * older one is destroyed on a thread of its own that is joined later.
 */
#include "programs/zarvio/InputSwitch.h"

#include "services/AudioFormat.h"

#include <system_error>

namespace zarvio {

InputSwitch::InputSwitch(std::unique_ptr<services::CaptureDevice> first, std::string firstName,
                         Factory factory)
    : real_(std::move(first)), name_(std::move(firstName)), factory_(std::move(factory))
{
}

// Waits for devices still being destroyed: a std::thread destroyed while joinable would end the
// program.
InputSwitch::~InputSwitch()
{
    for (Release& r : releases_)
        r.thread.join();
}

void InputSwitch::select(const std::string& name)
{
    std::unique_ptr<services::CaptureDevice> next = factory_ ? factory_(name) : nullptr;
    if (!next)
        return; // nothing to switch to: the current device stays
    joinFinishedReleases();
    if (!retired_.empty()) {
        release(std::move(retired_.front().device));
        retired_.clear();
    }
    retired_.push_back({std::move(real_), name_});
    real_ = std::move(next);
    name_ = name;
    realCount_ = 0;
}

// The thread holds its own share of done, so the flag does not depend on where the Release entry
// lies. It is set only after the device is gone, so a join made on seeing it hardly waits.
void InputSwitch::release(std::unique_ptr<services::CaptureDevice> device)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([d = std::move(device), done]() mutable {
            d.reset();
            done->store(true);
        });
        releases_.push_back({std::move(thread), done});
    } catch (const std::system_error&) {
        // No thread to spare: the device went with the lambda, here, on this thread.
    }
}

void InputSwitch::joinFinishedReleases()
{
    for (auto it = releases_.begin(); it != releases_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = releases_.erase(it);
        } else {
            ++it;
        }
    }
}

size_t InputSwitch::releasesPending()
{
    joinFinishedReleases();
    return releases_.size();
}

// Swaps the two devices, so a second call in a row returns to where the first began.
bool InputSwitch::selectPrevious()
{
    if (retired_.empty())
        return false;
    Retired previous = std::move(retired_.back());
    retired_.back() = {std::move(real_), name_};
    real_ = std::move(previous.device);
    name_ = std::move(previous.name);
    realCount_ = 0;
    return true;
}

unsigned InputSwitch::deviceCount()
{
    realCount_ = real_->deviceCount();
    if (realCount_ == 0)
        failure_ = "no audio input device";
    return realCount_ + (silenceOffered_ ? 1 : 0);
}

int InputSwitch::open(unsigned id, const services::WaveFormat& format)
{
    // With two real devices counted, ids 0 and 1 go to the real device and 2 is "no input"; with
    // none counted, id 0 is.
    if (id == realCount_ && silenceOffered_) {
        silent_ = true;
        return 0;
    }
    const int result = real_->open(id, format);
    if (result == 0) {
        silent_ = false;
        silenceOffered_ = false;
        failure_.clear();
    } else {
        // silent_ is left as it was, because nothing new has opened.
        failure_ = "code " + std::to_string(result);
    }
    return result;
}

int InputSwitch::queue(services::CaptureBlock& block)
{
    if (silent_)
        return 0; // held for ever: "no input" never completes a block
    return real_->queue(block);
}

services::CaptureBlock* InputSwitch::takeCompleted()
{
    return silent_ ? nullptr : real_->takeCompleted();
}

int InputSwitch::start()
{
    return silent_ ? 0 : real_->start();
}

int InputSwitch::stop()
{
    return silent_ ? 0 : real_->stop();
}

int InputSwitch::reset()
{
    return silent_ ? 0 : real_->reset(); // "no input" refers to no block once closed
}

int InputSwitch::close()
{
    return silent_ ? 0 : real_->close();
}

int InputSwitch::lastError() const
{
    return real_->lastError();
}

void InputSwitch::clearLastError()
{
    real_->clearLastError();
}

std::string InputSwitch::lastErrorText() const
{
    return real_->lastErrorText();
}

} // namespace zarvio
