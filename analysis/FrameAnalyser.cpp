/*
 * Turns 16-bit sample frames into float power spectra for the detector, running one transform for
 * every two calls. pairPending_ selects the half: one call copies its samples into held_ and
 * converts spectrumA_ from the last transform, the next transforms its samples with held_ and
 * converts spectrumB_. Frames must therefore arrive in order, after init has succeeded.
 */
#include "analysis/FrameAnalyser.h"

#include "analysis/Trig.h"
#include "common/ErrorCodes.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace analysis {

namespace {

// The double nearest 1 / (2^26 - 1): turns power words into the detector's scale.
constexpr double kPowerScale = 1.4901161415892264e-08;

// Halving the windowed samples keeps every word below 2^30, where the transform never wraps.
constexpr int kWindowDivisor = 2;

template <typename T> std::unique_ptr<T[]> AllocateZeroed(int count)
{
    // nothrow turns a failed allocation into a null pointer, which init tests; new T[] leaves the
    // elements indeterminate, hence the fill.
    std::unique_ptr<T[]> buffer(new (std::nothrow) T[static_cast<std::size_t>(count)]);
    if (buffer)
        std::fill_n(buffer.get(), count, T{});
    return buffer;
}

bool ValidOrder(int fftOrder)
{
    return fftOrder >= FrameAnalyser::kMinOrder && fftOrder <= kMaxFftLog2;
}

} // namespace

// An order out of range gives size 0 rather than an undefined shift; init then rejects it.
FrameAnalyser::FrameAnalyser(PitchDetector& detector, int fftOrder)
    : detector_(detector), fftOrder_(fftOrder), frameSize_(ValidOrder(fftOrder) ? 1 << fftOrder : 0)
{
}

int FrameAnalyser::init()
{
    release();
    if (!ValidOrder(fftOrder_))
        return common::kErrBadArgument;
    BuildTrigTables();
    held_ = AllocateZeroed<int16_t>(frameSize_);
    window_ = AllocateZeroed<int16_t>(frameSize_);
    spectrumA_ = AllocateZeroed<int32_t>(frameSize_);
    spectrumB_ = AllocateZeroed<int32_t>(frameSize_);
    spectrum_ = AllocateZeroed<float>(frameSize_);
    // ready() looks at held_ alone, so a partial set of buffers must be dropped whole.
    if (!(held_ && window_ && spectrumA_ && spectrumB_ && spectrum_)) {
        release();
        return common::kErrNoMemory;
    }
    WindowCoefficients(GaussWindow{}, fftOrder_, window_.get());
    return common::kOk;
}

// window_ is kept, since its table depends only on the order.
void FrameAnalyser::restart()
{
    assert(ready());
    std::fill_n(held_.get(), frameSize_, int16_t{0});
    std::fill_n(spectrumA_.get(), frameSize_, int32_t{0});
    std::fill_n(spectrumB_.get(), frameSize_, int32_t{0});
    std::fill_n(spectrum_.get(), frameSize_, 0.0f);
    pairPending_ = false;
}

void FrameAnalyser::release()
{
    held_.reset();
    window_.reset();
    spectrumA_.reset();
    spectrumB_.reset();
    spectrum_.reset();
    pairPending_ = false;
}

void FrameAnalyser::transformPair(const int16_t* samples)
{
    assert(ready());
    DblFft(fftOrder_, kWindowDivisor, samples, held_.get(), window_.get(), spectrumA_.get(),
           spectrumB_.get());
}

PitchResult FrameAnalyser::analyse(const int16_t* samples, int count, bool singing,
                                   float binWidthHz)
{
    return detector_.detectPitch(singing, nextSpectrum(samples, count), frameSize_, binWidthHz);
}

float* FrameAnalyser::nextSpectrum(const int16_t* samples, int count)
{
    assert(ready());
    const int32_t* chosen = nullptr;
    if (pairPending_) {
        // Reads frameSize_ samples even when count is smaller.
        transformPair(samples);
        chosen = spectrumB_.get();
    } else {
        // The buffers hold frameSize entries: a longer count is cut there.
        std::copy_n(samples, std::min(count, frameSize_), held_.get());
        chosen = spectrumA_.get();
    }
    pairPending_ = !pairPending_;

    // Every bin of the spectrum came from a whole frame, whatever count said.
    float* spectrum = spectrum_.get();
    // The product is formed in double because a float cannot hold every 32-bit word exactly; a
    // word of 67108863 becomes 1.0. Rewriting all bins also replaces the two the detector zeroed.
    for (int i = 0; i < frameSize_; ++i)
        spectrum[i] = static_cast<float>(static_cast<double>(chosen[i]) * kPowerScale);
    return spectrum;
}

} // namespace analysis
