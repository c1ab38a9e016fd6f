// TunerController: turns detected pitches into pictures. It keeps the tuning state (the mode,
// the custom tunings, A4), the pitch tracker and the four views, lays them out for the drawing
// area, draws the static picture and the header, updates the views on every detected pitch and
// handles taps on the spiral, the A4 slider and the calibrate icon. It draws only into the
// engine's two layers. Engine (window) thread only.
//
// A4 is the controller's alone: it lives in the tracker's record, against which detected pitches
// are measured, and everyone else asks a4Hz(). It changes only by the stored settings (init,
// loadTuning), setReference, the calibrate icon and the slider's own taps; the slider is told of
// every change but its own, and the header shows A4 when next drawn (at once after setReference
// and taps). The Test All self-test resets the tracker, and so A4, to 440 Hz, leaving the slider
// as it is.
#pragma once

#include "analysis/NoteMath.h"
#include "analysis/PitchTracker.h"
#include "analysis/Temperament.h"
#include "analysis/TuningRecord.h"
#include "gfx/BlitBuf.h"
#include "gfx/PixelLayer.h"
#include "tuning/Mode.h"
#include "tuning/TunerSettings.h"
#include "views/A4Slider.h"
#include "views/CentMeter.h"
#include "views/Layout.h"
#include "views/NoteReadout.h"
#include "views/SpiralView.h"

#include <cstddef>
#include <cstdint>

namespace tuning {

inline constexpr int kInfoTextBytes = 400;
// The mode's name at the header's left: twelve letters of the small font, one row of them.
inline constexpr int kHeaderNameWidth = 84;
inline constexpr int kHeaderNameRows = 9;
inline constexpr int kCustomSlotIndex1 = 7; // instrumentIndex of Custom 1; Custom 2 is 8

// A note that a tap on the spiral asked to hear; its tone is tuned to the controller's a4Hz().
struct NoteToSound {
    bool found = false; // the rest is valid only when a note was asked for
    int8_t note = 0;
    float offsetSemitones = 0.0f; // the temperament's offset of note (0 in equal temperament)
};

// What lies under a point of the picture, for the desktop's tooltips: the parts that answer a
// tap (as tap() finds them) and the two that only show something, the mode's name and the meter.
enum class PictureSpot {
    None,
    ModeName,
    A4StepDown,
    A4StepUp,
    A4Track,
    Calibrate,
    OctaveDown,
    OctaveUp,
    Note,       // a tap plays it
    NoteToEdit, // a tap plays it and adds it to the custom tuning or takes it out
    CentMeter,
};

struct TunerController {
    gfx::PixelLayer& traceLayer;
    gfx::PixelLayer& staticLayer;
    gfx::BlitBuf& blitBuf;
    bool frozen = false;  // analysis frozen by the pause button; a hitting tap releases it
    bool singing = false; // Singing mode; the detector folds no octaves then
    // False where no one sees the picture (the offline analyzer): a frame's pitch then moves the
    // tracker and the spiral's window as always but draws nothing, and the engine skips the
    // trace's fade and waveform. The live program never clears it.
    bool drawsPicture = true;
    analysis::TuningRecord customTunings[kCustomTuningCount] = {};
    int instrumentIndex = 0;  // 0..3 table rows, 7 and 8 the custom slots
    Mode mode = Mode::Guitar; // the last selection; persisted
    int width = 0;
    int height = 0;
    views::Layout layout = views::LayOut(0, 0); // where init placed the views in width x height
    analysis::TuningRecord currentTuning = {};  // working copy; custom edits change it
    // What each note's target is tempered to; equal unless the user chose another. Set it with
    // setTemperament, which redraws the header.
    analysis::Temperament temperament;
    // Written minus sounding NoteNumber for the names shown (+2 for a B-flat instrument); 0 at
    // concert pitch. Set it with setTransposition.
    int transposition = 0;
    static constexpr float a4Step = analysis::kA4StepHz;           // Hz per slider step
    static constexpr float a4Tolerance = analysis::kA4ToleranceHz; // either side of 440 Hz
    float meterFullScale = 0.5f;  // semitones from the meter's centre to its end
    float meterTolerance = 0.05f; // semitones: the needle turns white inside
    int8_t lowNote = 0;
    int8_t highNote = 0;
    analysis::PitchTracker tracker;
    views::SpiralView spiral;
    views::CentMeter meter;
    views::NoteReadout readout;
    views::A4Slider slider;

    TunerController(gfx::PixelLayer& trace, gfx::PixelLayer& staticPicture, gfx::BlitBuf& blit,
                    int8_t lowestNote, int8_t highestNote);
    TunerController(const TunerController&) = delete;
    TunerController& operator=(const TunerController&) = delete;

    // Lays the views out for the drawing area and restores the tuning state from the settings.
    // The trigonometric tables must be built.
    void init(const TunerSettings& settings, int widthPixels, int heightPixels);
    views::Point traceCentre() const { return layout.spiralCentre; }
    // Clears both layers and draws the static picture: spiral, header, meter scale.
    void redrawAll();
    // The header line: mode label, A4 slider, "A4=...Hz" and the calibrate icon; below the label
    // the temperament and the transposition when they are not equal and concert pitch.
    void drawHeader();
    // A new temperament or transposition takes effect from the next pitch; once laid out, the
    // header is drawn again and the readout cleared (its name or cents were of the old one).
    void setTemperament(const analysis::Temperament& chosen);
    void setTransposition(int semitones);
    // The A4 reference, Hz: 430..450, or 440 after the Test All self-test.
    float a4Hz() const { return tracker.a4; }
    // Tunes to hz as a calibration does: A4 takes the value unquantised, the slider shows its
    // nearest step, and the header is drawn again.
    void setReference(float hz);
    // A frame's detected pitch (Hz): tracker, range following, target ring, marker, needle and
    // readout (without drawsPicture, the tracker and the window only). A frequency of 0 or below
    // changes nothing.
    void onPitch(float frequencyHz);
    // A choice from the Instrument menu: switch mode and redraw the spiral and the header.
    void selectFromMenu(Mode chosen);
    // A tap at drawing-area coordinates; true when it hit the spiral, the slider or the icon.
    bool tap(int x, int y);
    // What is at drawing-area coordinates; changes nothing.
    PictureSpot spotAt(int x, int y) const;
    // The note the last tap selected on the spiral, once: the call takes the selection, so the
    // next finds none until another tap selects a note. Sounding it is the caller's.
    NoteToSound takeNoteToSound();
    // The top-left corner of the note readout's strip, whose first rows neither the readout nor
    // the spiral writes: the engine's status word goes there.
    views::Point readoutOrigin() const { return {readout.x, readout.bottom - readout.height}; }
    // Takes the last reading (note name, cents, frequency) off the readout, as when the input has
    // gone quiet for too long to call it current.
    void blankReading() { readout.blank(); }
    // Dims the last reading of a heard pitch as no longer live (the next pitch shown brightens
    // it again).
    void holdReading() { readout.hold(); }
    // The Instrument Information text, NUL-terminated, in a buffer of kInfoTextBytes.
    void infoText(char* buffer, size_t size) const;
    // The Test All sequence on the controller's parts: tracker reset, view self-tests, marks.
    void selfTest();

    // Tuning modes.
    void selectInstrument(Mode chosen);
    void saveCustom();
    bool customEditMode() const;
    void loadTuning(const TunerSettings& settings);
    void storeTuning(TunerSettings& settings);

    // The NoteNumber whose name stands for concertNote under the transposition.
    int shownNote(int concertNote) const;

private:
    float loadA4AndCustomSlots(const TunerSettings& settings);
    // The one way A4 changes besides the slider's own taps: the slider is told the step to show.
    void tuneTo(float hz, analysis::SliderRounding rounding);
    // The hooked arrow at the header's right, which takes A4 from the note just played.
    bool onCalibrateIcon(int x, int y) const;
    // Whether the rows under the mode label show a temperament or transposition, so that a
    // return to equal temperament at concert pitch clears them once.
    bool tuningLineShown_ = false;
    // The record's code for mode, as storeTuning writes it: the code read until a mode is
    // selected, so that a record holding no mode's code (0 in a first run's zero record) is
    // written back as it was read.
    int32_t modeCode_ = 0;
};

} // namespace tuning
