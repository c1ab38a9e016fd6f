// The automatic sensitivity; see AutoGain.h.
#include "audio/AutoGain.h"

#include "common/ErrorCodes.h"

#include <algorithm>
#include <cmath>

namespace audio {

namespace {

// Where the gain stops for a block's peak: half a decibel below full scale, so that the
// rounded product never reaches the 16-bit limit, which the level meter counts as clipping.
constexpr double kClipMagnitude = 30934.0;

float ToDbfs(uint32_t magnitude)
{
    return magnitude == 0 ? AutoGain::kSilentDbfs
                          : static_cast<float>(20.0 * std::log10(magnitude / 32768.0));
}

} // namespace

AutoGain::AutoGain() : analyser_(unusedDetector_, kFrameOrder) {}

int AutoGain::init()
{
    if (const int code = analyser_.init(); code != common::kOk)
        return code;
    reset();
    return common::kOk;
}

void AutoGain::reset()
{
    if (analyser_.ready())
        analyser_.restart();
    frameFill_ = 0;
    previousShift_ = 0;
    spectrumDue_ = false;
    recentCount_ = 0;
    recentNext_ = 0;
    background_ = 0.0f;
    heldPeakDb_ = kSilentDbfs;
    holdLeft_ = 0;
    gainDb_ = 0.0f;
    started_ = false;
}

float AutoGain::BackgroundLevel(const float* spectrum, int count, float* scratch)
{
    float level = 0.0f;
    // Octaves [2, 4), [4, 8), ... up to count; the first two bins are not examined.
    for (int low = 2; low < count; low *= 2) {
        const int high = std::min(2 * low, count);
        const int n = high - low;
        std::copy(spectrum + low, spectrum + high, scratch);
        const int quartile = n / 4;
        std::nth_element(scratch, scratch + quartile, scratch + n);
        level = std::max(level, scratch[quartile]);
    }
    return level;
}

void AutoGain::closeFrame()
{
    frameFill_ = 0;
    // The fixed-point transform resolves a quiet frame into nothing but zeros: each frame goes
    // in shifted up as far as its peak allows, and its level comes down by as much after.
    int32_t peak = 0;
    for (const int16_t s : frame_)
        peak = std::max(peak, s < 0 ? -int32_t{s} : int32_t{s});
    int shift = 0;
    while (peak > 0 && shift < 15 && (peak << (shift + 1)) <= 32767)
        ++shift;
    for (int16_t& s : frame_)
        s = static_cast<int16_t>(s * (1 << shift)); // within 16 bits by the choice of shift
    // The spectrum of the frame before (the analyser pairs frames): one frame late, as the
    // detector's own.
    const float* spectrum = analyser_.nextSpectrum(frame_.data(), kFrameSamples);
    const float level = BackgroundLevel(spectrum, kFrameSamples / 2, scratch_.data()) /
                        static_cast<float>(uint32_t{1} << (2 * previousShift_));
    previousShift_ = shift;
    // The first call after a reset gives the empty spectrum of no frame.
    if (!spectrumDue_) {
        spectrumDue_ = true;
        return;
    }
    recent_[static_cast<size_t>(recentNext_)] = level;
    recentNext_ = (recentNext_ + 1) % kBackgroundFrames;
    recentCount_ = std::min(recentCount_ + 1, kBackgroundFrames);
    background_ = *std::min_element(recent_.begin(), recent_.begin() + recentCount_);
}

float AutoGain::targetDb() const
{
    // Nothing is raised before the quiet has been heard: the input may be a noisy room.
    if (recentCount_ == 0)
        return 0.0f;
    float db = kMaxGainDb;
    // The background, a power, rises by the gain twice over.
    if (background_ > 0.0f)
        db = std::min(db, static_cast<float>(10.0 * std::log10(kBackgroundCeiling / background_)));
    db = std::min(db, -kHeadroomDb - heldPeakDb_);
    return std::clamp(db, 0.0f, kMaxGainDb);
}

void AutoGain::apply(int16_t* samples, uint32_t n, uint32_t rate)
{
    if (n == 0 || rate == 0)
        return;
    // 1. Measure as captured: the block's peak, and whole frames for the background.
    uint32_t peak = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t s = samples[i];
        peak = std::max(peak, static_cast<uint32_t>(s < 0 ? -s : s));
        frame_[static_cast<size_t>(frameFill_)] = samples[i];
        if (++frameFill_ == kFrameSamples)
            closeFrame();
    }
    const float seconds = static_cast<float>(n) / static_cast<float>(rate);
    const float peakDb = ToDbfs(peak);
    if (peakDb >= heldPeakDb_) {
        heldPeakDb_ = peakDb;
        holdLeft_ = kPeakHoldSamples;
    } else if (holdLeft_ > n) {
        holdLeft_ -= n;
    } else {
        holdLeft_ = 0;
        heldPeakDb_ = std::max(peakDb, heldPeakDb_ - kPeakReleaseDbPerS * seconds);
    }

    // 2. Rise towards the target at the allowed speed; fall to it at once, and below what would
    // clip. A note that starts after a quiet spell thus goes in at its own gain from its first
    // block, not at the gain the quiet had risen to, which lifts the attack's weak lower partials
    // over the detector's floor and can fix the reading an octave low for the whole note. The
    // first target after a reset is taken at once: no reading is on the screen yet to keep
    // still, and the first note should not wait for the gain.
    const float target = targetDb();
    if (!started_ && recentCount_ > 0) {
        started_ = true;
        gainDb_ = target;
    } else
        gainDb_ = std::min(target, gainDb_ + kRiseDbPerS * seconds);
    if (peak > 0) {
        const float clipDb = static_cast<float>(20.0 * std::log10(kClipMagnitude / peak));
        gainDb_ = std::clamp(gainDb_, 0.0f, std::max(0.0f, clipDb));
    }
    if (gainDb_ <= 0.0f)
        return; // as captured

    // 3. Scale: Q0 x Q16 -> Q16 in 64 bits; + 2^15 and >> 16 round half up. The block's peak
    // stays below kClipMagnitude, the saturation is only a guard.
    const auto gainQ16 =
        static_cast<int64_t>(std::lround(65536.0 * std::pow(10.0, gainDb_ / 20.0)));
    for (uint32_t i = 0; i < n; ++i) {
        int64_t v = (int64_t{samples[i]} * gainQ16 + 32768) >> 16;
        v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
        samples[i] = static_cast<int16_t>(v);
    }
}

} // namespace audio
