/*
 * Forwards capture calls to the current real device, or answers them itself while "no input" is
 * open. The order is select while closed, then deviceCount, then open: deviceCount fixes which id
 * means "no input", and open decides where the later calls go.
 */
#include "programs/zarvio/InputSwitch.h"

#include "platform/AudioFormat.h"

namespace platform {

InputSwitch::InputSwitch(std::unique_ptr<CaptureDevice> first, std::string firstName,
                         Factory factory)
    : real_(std::move(first)), name_(std::move(firstName)), factory_(std::move(factory))
{
}

InputSwitch::~InputSwitch() = default;

void InputSwitch::select(const std::string& name)
{
    std::unique_ptr<CaptureDevice> next = factory_ ? factory_(name) : nullptr;
    if (!next)
        return; // nothing to switch to: the current device stays
    // Reached only once the new device exists, so real_ is never left null by a failing factory.
    retired_.push_back({std::move(real_), name_});
    real_ = std::move(next);
    name_ = name;
    realCount_ = 0;
}

// Swaps with the last retired entry instead of dropping the current device. After A was replaced
// by B this brings back A and keeps B, so a second call would return to B.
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
    // With two real devices the ids are 0 and 1, and "no input" is 2 when offered.
    return realCount_ + (silenceOffered_ ? 1 : 0);
}

int InputSwitch::open(unsigned id, const WaveFormat& format)
{
    // select resets the count to 0, so without a new deviceCount call id 0 would be taken for "no
    // input" here. failure_ is left alone, so the reason for the silence can still be shown.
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
        // silent_ keeps its value here, so after a failed open it still tells of the last one that
        // succeeded.
        failure_ = "code " + std::to_string(result);
    }
    return result;
}

int InputSwitch::queue(CaptureBlock& block)
{
    if (silent_)
        return 0; // held for ever: "no input" never completes a block
    return real_->queue(block);
}

CaptureBlock* InputSwitch::takeCompleted()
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
    // Opening "no input" never opened the real device, so there is nothing to close on it.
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

} // namespace platform
