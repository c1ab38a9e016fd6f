// The tuner's frame pipeline in one place: capture frames are paired one frame late so that one
// double transform serves two of them, windowed by the Gaussian window's table, transformed
// (DblFft, divisor 2), scaled into the detector's float powers and handed to a pitch detector.
// One frame in, one pitch result out; the result is that of the frame before. Every buffer is
// made at init; a frame allocates nothing. One thread at a time.
#pragma once

#include "analysis/DblFft.h"
#include "analysis/PitchDetector.h"

#include <cstdint>
#include <memory>

namespace analysis {

class FrameAnalyser {
public:
    // The detector reads n / 2 + 2 entries of an n-bin spectrum: at least four bins.
    static constexpr int kMinOrder = 2;

    // Frames of 2^fftOrder samples (kMinOrder .. kMaxFftLog2); the detector outlives this.
    explicit FrameAnalyser(PitchDetector& detector, int fftOrder = kMaxFftLog2);
    FrameAnalyser(const FrameAnalyser&) = delete;
    FrameAnalyser& operator=(const FrameAnalyser&) = delete;

    // Builds the trigonometric tables if need be, makes the buffers (zeroed) and the window's
    // table and starts a new pairing. 0, or (holding nothing) common::kErrNoMemory when memory
    // runs out, common::kErrBadArgument when the order is out of range. Again after a success it
    // starts over with fresh buffers.
    [[nodiscard]] int init();
    void release();
    bool ready() const { return held_ != nullptr; }
    // Starts a new pairing as init does, on the buffers it made: nothing held, spectra empty.
    void restart();

    // Takes one frame and analyses the one before: nextSpectrum, then the detector on it.
    // binWidthHz as PitchDetector::detectPitch takes it. Only after a successful init.
    PitchResult analyse(const int16_t* samples, int count, bool singing, float binWidthHz);

    // Takes one frame and returns the float power spectrum of the one before (frameSize()
    // entries, valid until the next call): the first frame of a pair is held and the spectrum
    // left from the last pair (all zeros after init) is returned; the second is transformed
    // together with the held one and its partner's spectrum returned. samples holds
    // max(count, frameSize()) values; the held copy takes min(count, frameSize()) of them.
    float* nextSpectrum(const int16_t* samples, int count);

    // The pair's transform alone, as analyse's second frame runs it (samples with the held frame,
    // into both spectra), without touching the pairing: for timing it.
    void transformPair(const int16_t* samples);

    int fftOrder() const { return fftOrder_; }
    int frameSize() const { return frameSize_; }
    // True when the next frame completes a pair.
    bool pairPending() const { return pairPending_; }
    // The first frame of the pair (frameSize() samples), null before init.
    const int16_t* heldFrame() const { return held_.get(); }
    // What nextSpectrum returned last (frameSize() floats); the detector zeroes the first two.
    const float* spectrum() const { return spectrum_.get(); }

private:
    PitchDetector& detector_;
    int fftOrder_;
    int frameSize_;
    bool pairPending_ = false;
    std::unique_ptr<int16_t[]> held_;
    std::unique_ptr<int16_t[]> window_;    // the Gaussian's Q15 coefficients for this frame size
    std::unique_ptr<int32_t[]> spectrumA_; // power words of a pair's first frame
    std::unique_ptr<int32_t[]> spectrumB_; // and of its second
    std::unique_ptr<float[]> spectrum_;
};

} // namespace analysis
