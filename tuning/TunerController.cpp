// The tuning controller: layout, the static picture and header, pitches on the views, the tuning
// modes and their stored state, taps, the information text and the self-test.
//
// Sections:
//   ---- layout and pictures
//   ---- pitches
//   ---- tuning modes
//   ---- taps
//   ---- information and self-test
#include "tuning/TunerController.h"

#include "analysis/NoteMath.h"
#include "analysis/Transposition.h"
#include "gfx/Images.h"
#include "tuning/InstrumentTable.h"

#include <cstdio>
#include <cstring>

namespace tuning {
namespace {

constexpr gfx::Colour kHeaderText = gfx::palette::kYellow;
constexpr gfx::Colour kSliderTrack = gfx::palette::kOliveYellow;
constexpr gfx::Colour kSliderMark = gfx::palette::kRed;
constexpr gfx::Colour kFlash = gfx::palette::kWhite;
constexpr gfx::Colour kRefused = gfx::palette::kGreyGreen;
constexpr int kTuningLineY = 10; // the temperament's row under the mode label, then the names'

// A record's name as a C string: a 12-character name has no terminator of its own.
struct RecordName {
    char text[analysis::kTuningNameBytes + 1];
    explicit RecordName(const analysis::TuningRecord& record)
    {
        std::memcpy(text, record.name, analysis::kTuningNameBytes);
        text[analysis::kTuningNameBytes] = '\0';
    }
};

} // namespace

// Members are initialised in the order the class declares them, not in the order written here.
// currentTuning and temperament are declared above tracker and spiral and must stay there, since
// both are handed over during construction.
TunerController::TunerController(gfx::PixelLayer& trace, gfx::PixelLayer& staticPicture,
                                 gfx::BlitBuf& blit, int8_t lowestNote, int8_t highestNote)
    : traceLayer(trace), staticLayer(staticPicture), blitBuf(blit), lowNote(lowestNote),
      highNote(highestNote), tracker(currentTuning, temperament),
      spiral(trace, staticPicture, blit, currentTuning), meter(trace),
      readout(blit, staticPicture, trace), slider(trace, staticPicture)
{
}

// ---------------------------------------------------------------- layout and pictures

void TunerController::init(const TunerSettings& settings, int widthPixels, int heightPixels)
{
    width = widthPixels;
    height = heightPixels;
    frozen = false;
    // This has to run before selectInstrument, which copies a custom slot into currentTuning when
    // the stored mode is a custom one. The A4 it returns waits in a local until the slider has its
    // range.
    const float a4 = loadA4AndCustomSlots(settings);

    layout = views::LayOut(width, height);
    spiral.init(layout.spiralCentre.x, layout.spiralCentre.y);
    const views::Box& m = layout.meter;
    meter.init(m.x, m.y, m.width, m.height, meterFullScale, meterTolerance);
    const views::Box& r = layout.readout;
    readout.init(r.x, r.y + r.height, r.width, r.height);
    // The number of slider steps across the whole A4 range, the tolerance counted on both sides of
    // 440 Hz. With a tolerance of 10 Hz, a step of 0.5 Hz would give 1 / 0.5 * 10 * 2 = 40. The
    // cast drops any fraction.
    const int maximum = static_cast<int>(1 / a4Step * a4Tolerance * 2);
    const views::Box& s = layout.slider;
    slider.init(s.x, s.y, s.width, s.height, maximum,
                analysis::SliderFromRef(a4, maximum, a4Step, analysis::SliderRounding::Down),
                kSliderTrack, kSliderTrack, kSliderMark, kFlash);
    // Comes after slider.init because tuneTo reads slider.maximum. It uses the same rounding as
    // the position given to slider.init, so the mark stays where it was put and only the tracker's
    // A4 is new.
    tuneTo(a4, analysis::SliderRounding::Down);
    selectInstrument(ModeOfCode(settings.modeCode));
    // selectInstrument has just set modeCode_ to the code of the mode it selected, so the code as
    // read must be put back after it, not before.
    modeCode_ = settings.modeCode;
}

// The tracker gets hz exactly; the rounding decides only which step the slider shows. Nothing is
// drawn here, so a caller that wants the change seen at once must call drawHeader itself.
void TunerController::tuneTo(float hz, analysis::SliderRounding rounding)
{
    tracker.a4 = hz;
    slider.setValue(analysis::SliderFromRef(hz, slider.maximum, a4Step, rounding));
}

void TunerController::setReference(float hz)
{
    tuneTo(hz, analysis::SliderRounding::Nearest);
    drawHeader();
}

void TunerController::redrawAll()
{
    // Both layers are blackened before anything is drawn, as the fills cover the whole area and
    // would wipe whatever came earlier. The header follows the spiral, as it does wherever both
    // are redrawn, so its pixels stand if the two meet.
    staticLayer.fillRect(0, 0, width, height, gfx::palette::kBlack);
    traceLayer.fillRect(0, 0, width, height, gfx::palette::kBlack);
    readout.forget();
    spiral.redraw(customEditMode());
    drawHeader();
    meter.drawScale(blitBuf, staticLayer);
}

void TunerController::drawHeader()
{
    // The whole name box is cleared because the new name may be shorter than the old: going from
    // "General" to "Cello" would otherwise leave the last two letters standing.
    staticLayer.fillRect(0, 0, kHeaderNameWidth, kHeaderNameRows, gfx::palette::kBlack);
    // In the free modes currentTuning is a copy of NullTuning, whose name is "Null", so the label
    // has to come from the singing flag instead.
    if (tracker.stringMode) {
        staticLayer.drawText(RecordName(currentTuning).text, 0, 0, kHeaderText,
                             gfx::palette::kBlack);
    } else {
        staticLayer.drawText(singing ? "Singing" : "General", 0, 0, kHeaderText,
                             gfx::palette::kBlack);
    }
    slider.draw();

    char a4Text[32];
    const int n = std::snprintf(a4Text, sizeof a4Text, "A4=%5.1fHz", static_cast<double>(a4Hz()));
    // Centres the text on three quarters of the width, at 7 pixels a letter. "A4=440.0Hz" has 10
    // letters, so in a picture 400 wide x = 300 - 35 = 265. The fill below then clears 96 pixels
    // from there, more than the 70 the text needs.
    const int x = width * 3 / 4 - (n * 7) / 2;
    staticLayer.fillRect(x, 20, width * 24 / 100, 9, gfx::palette::kBlack);
    staticLayer.drawText(a4Text, x, 20, kHeaderText, gfx::palette::kBlack);

    const gfx::PackedImage& icon = gfx::CalibrateIcon();
    staticLayer.blitRGB(icon.pixels, layout.calibrateButton.x, layout.calibrateButton.y, icon.width,
                        icon.height);

    // Whoever reads a tempered or transposed screen must see that it is one; in equal
    // temperament at concert pitch these rows are left alone.
    if (!temperament.equal || transposition != 0 || tuningLineShown_) {
        staticLayer.fillRect(0, kTuningLineY, 84, 9, gfx::palette::kBlack);
        staticLayer.fillRect(0, kTuningLineY + 10, 84, 9, gfx::palette::kBlack);
        // Reset with the rows just cleared, and set again below only by a row that is really
        // drawn. The first redraw after a return to equal temperament at concert pitch therefore
        // still clears, and later ones skip the fills.
        tuningLineShown_ = false;
    }
    if (!temperament.equal) {
        char text[32];
        std::snprintf(text, sizeof text, "%s %s", analysis::NameOf(temperament.kind).shortName,
                      analysis::PitchClassName(temperament.tonic));
        staticLayer.drawText(text, 0, kTuningLineY, kHeaderText, gfx::palette::kBlack);
        tuningLineShown_ = true;
    }
    if (transposition != 0) {
        char text[32];
        std::snprintf(text, sizeof text, "in %s",
                      analysis::TranspositionOf(transposition).headerName);
        staticLayer.drawText(text, 0, kTuningLineY + 10, kHeaderText, gfx::palette::kBlack);
        tuningLineShown_ = true;
    }
}

void TunerController::setTemperament(const analysis::Temperament& chosen)
{
    temperament = chosen;
    if (width > 0) { // before init the first full redraw shows it
        readout.clear();
        drawHeader();
    }
}

void TunerController::setTransposition(int semitones)
{
    transposition = semitones;
    if (width > 0) {
        readout.clear();
        drawHeader();
    }
}

int TunerController::shownNote(int concertNote) const
{
    // Only names pass through here; frequencies, targets and notes to sound stay at concert pitch.
    // With a transposition of +2, a sounding 58 is named as note 60.
    return transposition == 0 ? concertNote : analysis::WrittenNote(concertNote, transposition);
}

// ---------------------------------------------------------------- pitches

void TunerController::onPitch(float frequencyHz)
{
    // Written as a negated comparison so that a NaN is turned away as well; frequencyHz <= 0 is
    // false for NaN and would let it into the tracker.
    if (!(frequencyHz > 0)) {
        return;
    }
    // Must come first: everything below reads the note, target and flags that this update leaves
    // in the tracker.
    analysis::TrackerUpdate(tracker, frequencyHz);

    // Only the free modes follow the pitch, and only while it holds: a stray frame must not
    // throw the window around.
    if (tracker.consistent && (singing || !tracker.stringMode)) {
        // The base is compared so that the static picture is redrawn only when the window has
        // really moved, not on every frame. The window itself moves even when drawsPicture is
        // false.
        const int8_t oldBase = spiral.base;
        spiral.followPitch(tracker.note);
        if (spiral.base != oldBase && drawsPicture) {
            spiral.redraw(customEditMode());
            drawHeader();
        }
    }
    if (!drawsPicture) {
        return;
    }
    if (tracker.stringMode && !singing) {
        spiral.markTarget(tracker.target, views::TargetMark::Target);
    }
    // The needle and the readout change only when drawMarker returns true; otherwise both keep the
    // previous reading.
    if (spiral.drawMarker(tracker.note, tracker.steady)) {
        // In semitones, which the meter takes as they are and the readout as cents. A note of 69.1
        // against a target pitch of 69 gives 0.1: a fifth of the way to the meter's end at a full
        // scale of 0.5, and 10 cents in the readout.
        const float deviation = tracker.note - tracker.targetPitch;
        meter.needle(deviation);
        readout.show(static_cast<int8_t>(shownNote(tracker.target)), deviation * 100, frequencyHz,
                     views::NoteColour::Heard, views::FrequencyFrame::None);
    }
}

// ---------------------------------------------------------------- tuning modes

void TunerController::selectFromMenu(Mode chosen)
{
    // Changes the tuning state without redrawing the picture, so the spiral and the header are
    // drawn here; init and loadTuning leave that to their callers.
    selectInstrument(chosen);
    spiral.redraw(customEditMode());
    drawHeader();
}

void TunerController::selectInstrument(Mode chosen)
{
    // Must be the first step: it judges by the old instrumentIndex and stringMode, and the edits
    // to a custom tuning exist only in currentTuning, which is overwritten below.
    saveCustom();
    singing = chosen == Mode::Singing;

    int tableRow = -1; // -1: a mode over the whole note range
    switch (chosen) {
    case Mode::Guitar:
        tableRow = 0;
        break;
    case Mode::Violin:
        tableRow = 1;
        break;
    case Mode::Viola:
        tableRow = 2;
        break;
    case Mode::Cello:
        tableRow = 3;
        break;
    case Mode::Custom1:
    case Mode::Custom2:
        // Slot indexes start at 7, so Custom 1 is customTunings[7 - 7] and Custom 2 is
        // customTunings[8 - 7].
        instrumentIndex = chosen == Mode::Custom1 ? kCustomSlotIndex1 : kCustomSlotIndex1 + 1;
        analysis::CopyTuning(currentTuning, customTunings[instrumentIndex - kCustomSlotIndex1]);
        tracker.stringMode = true;
        break;
    case Mode::General:
    case Mode::Singing:
        analysis::CopyTuning(currentTuning, NullTuning);
        tracker.stringMode = false;
        break;
    }

    // Instruments open the spiral's window at a C: integer division turns the guitar's lowest note
    // 40 into 40 / 12 * 12 = 36, and the violin's 55 into 48. Custom and free modes keep tableRow
    // at -1 and take the whole range.
    if (tableRow >= 0) {
        instrumentIndex = tableRow;
        analysis::CopyTuning(currentTuning, InstrumentTable[tableRow]);
        tracker.stringMode = true;
        // The C at or below the lowest string.
        spiral.setRangeFromBase(currentTuning.notes[0] / 12 * 12);
    } else {
        spiral.setRange(lowNote, highNote);
    }
    mode = chosen;
    modeCode_ = CodeOfMode(chosen);
}

void TunerController::saveCustom()
{
    // Does nothing outside the custom modes, so it can be called before any change of mode or any
    // store.
    if (customEditMode()) {
        analysis::CopyTuning(customTunings[instrumentIndex - kCustomSlotIndex1], currentTuning);
    }
}

bool TunerController::customEditMode() const
{
    // The index alone is not enough: General and Singing leave instrumentIndex as it was, perhaps
    // at 7 or 8. Without the stringMode test, saveCustom would then copy the empty NullTuning over
    // the user's slot.
    return tracker.stringMode &&
           (instrumentIndex == kCustomSlotIndex1 || instrumentIndex == kCustomSlotIndex1 + 1);
}

float TunerController::loadA4AndCustomSlots(const TunerSettings& settings)
{
    // A stored NaN falls back too.
    const float a4 = analysis::IsA4InRange(settings.a4Hz) ? settings.a4Hz : analysis::kConcertA4Hz;
    for (int i = 0; i < kCustomTuningCount; ++i) {
        analysis::TuningRecord& slot = customTunings[i];
        analysis::CopyTuning(slot, settings.customTunings[i]);
        char name[analysis::kTuningNameBytes + 1] = {};
        // Replaces whatever name was stored: slot 0 becomes "Custom 1". The buffer starts zeroed,
        // so the four bytes after those 8 characters are 0 when all 12 are copied.
        std::snprintf(name, sizeof name, "Custom%2d", i + 1);
        std::memcpy(slot.name, name, analysis::kTuningNameBytes);
        for (int k = 0; k < slot.count; ++k) {
            // One note outside lowNote..highNote empties the whole slot instead of dropping just
            // that note, and the check stops there.
            if (slot.notes[k] < lowNote || slot.notes[k] > highNote) {
                slot.count = 0;
                break;
            }
        }
    }
    return a4;
}

void TunerController::loadTuning(const TunerSettings& settings)
{
    // Needs init to have run, since tuneTo works out the slider's step from slider.maximum.
    tuneTo(loadA4AndCustomSlots(settings), analysis::SliderRounding::Down);
    selectInstrument(ModeOfCode(settings.modeCode));
    modeCode_ = settings.modeCode;
}

void TunerController::storeTuning(TunerSettings& settings)
{
    settings.a4Hz = a4Hz();
    settings.modeCode = modeCode_;
    // Edits to the custom tuning in use are still only in currentTuning, so they must reach their
    // slot before the loop copies the slots out.
    saveCustom();
    for (int i = 0; i < kCustomTuningCount; ++i) {
        analysis::CopyTuning(settings.customTunings[i], customTunings[i]);
    }
}

// ---------------------------------------------------------------- taps

bool TunerController::onCalibrateIcon(int x, int y) const
{
    // The row and column just past the icon count too.
    const views::Box& b = layout.calibrateButton;
    return b.x <= x && x <= b.x + b.width && b.y <= y && y <= b.y + b.height;
}

PictureSpot TunerController::spotAt(int x, int y) const
{
    // The first match wins, with the parts that answer a tap asked before the name and the meter.
    // tap() differs in that it asks icon, slider and spiral independently and acts on each one
    // hit.
    if (onCalibrateIcon(x, y))
        return PictureSpot::Calibrate;
    switch (slider.spotAt(x, y)) {
    case views::SliderSpot::StepDown:
        return PictureSpot::A4StepDown;
    case views::SliderSpot::StepUp:
        return PictureSpot::A4StepUp;
    case views::SliderSpot::Track:
        return PictureSpot::A4Track;
    case views::SliderSpot::None:
        break;
    }
    switch (spiral.spotAt(x, y)) {
    case views::SpiralSpot::LowerArrow:
        return PictureSpot::OctaveDown;
    case views::SpiralSpot::UpperArrow:
        return PictureSpot::OctaveUp;
    case views::SpiralSpot::Note:
        return customEditMode() ? PictureSpot::NoteToEdit : PictureSpot::Note;
    case views::SpiralSpot::None:
        break;
    }
    if (0 <= x && x < kHeaderNameWidth && 0 <= y && y < kHeaderNameRows)
        return PictureSpot::ModeName;
    if (meter.x <= x && x < meter.x + meter.width && meter.y <= y && y < meter.y + meter.height)
        return PictureSpot::CentMeter;
    return PictureSpot::None;
}

bool TunerController::tap(int x, int y)
{
    // All three parts are asked before any of the hits is acted on, so one part's hit does not
    // keep another from seeing the tap.
    const bool edit = customEditMode();
    const views::TapResult spiralHit = spiral.tap(x, y, edit);
    const bool sliderHit = slider.tap(x, y);
    const bool iconHit = onCalibrateIcon(x, y);

    if (spiralHit.handled) {
        if (spiralHit.changed) {
            spiral.redraw(customEditMode());
        }
        const views::SelectedNote selected = spiral.takeSelected();
        if (selected.found) {
            // A tapped note has no deviation, so 0 cents are shown. The frequency comes from the
            // sounding note and only the name from the written one: at +2, note 69 in equal
            // temperament with A4 at 440 shows 440 Hz under the name of note 71.
            readout.show(
                static_cast<int8_t>(shownNote(selected.note)), 0,
                analysis::NoteToFreq(analysis::TemperedPitch(selected.note, temperament), a4Hz()),
                views::NoteColour::Tapped, views::FrequencyFrame::None);
        }
    }
    if (sliderHit) { // the slider moved itself: A4 takes its step
        // Set directly and not through tuneTo, which would set the slider again. Unlike a
        // calibration, this puts A4 on a whole slider step.
        tracker.a4 = analysis::RefFromSlider(slider.value, slider.maximum, a4Step);
    }
    if (iconHit) {
        const float f = tracker.freq; // 0 until the first pitch
        const float lo = analysis::RefFromSlider(0, slider.maximum, a4Step);
        const float hi = analysis::RefFromSlider(slider.maximum, slider.maximum, a4Step);
        // Both ends are excluded, and so is the 0 from before the first pitch. With a range of 430
        // to 450 Hz, a played 442.3 becomes A4, while 415 is refused and only changes the icon's
        // look.
        if (lo < f && f < hi) {
            const views::Box& b = layout.calibrateButton;
            traceLayer.drawRect(b.x, b.y, b.width, b.height, kFlash);
            // These figures are still measured against the old A4: tuneTo does not touch
            // tracker.note or targetPitch, and the new reference counts from the next pitch. The
            // flash is drawn on the trace layer, so the icon that drawHeader paints on the static
            // layer does not replace it.
            readout.show(static_cast<int8_t>(shownNote(tracker.target)),
                         (tracker.note - tracker.targetPitch) * 100, f, views::NoteColour::Heard,
                         views::FrequencyFrame::Boxed);
            // Unquantised: the slider shows only the nearest step.
            tuneTo(f, analysis::SliderRounding::Nearest);
        } else {
            const views::Box& b = layout.calibrateButton;
            traceLayer.fillRect(b.x, b.y, b.width, b.height, kRefused);
        }
    }
    if (sliderHit || (spiralHit.handled && spiralHit.changed) || iconHit) {
        drawHeader();
    }
    return spiralHit.handled || sliderHit || iconHit;
}

// ---------------------------------------------------------------- information and self-test

NoteToSound TunerController::takeNoteToSound()
{
    const views::SelectedNote selected = spiral.takeSelected();
    if (!selected.found)
        return {};
    // tap() reads the selection too, to show it in the readout, but does not clear it; that is
    // left to this call.
    spiral.clearSelected();
    const auto note = static_cast<int8_t>(selected.note);
    return {true, note, temperament.equal ? 0.0f : temperament.offsetOf(note)};
}

void TunerController::infoText(char* buffer, size_t size) const
{
    // With no room even for a terminator, the buffer is not touched.
    if (size == 0) {
        return;
    }
    int used = 0;
    // snprintf returns the length it wanted, not what it wrote, so used can pass size. With size
    // 400 and used 390, adding 25 characters makes used 415: the text is cut at 399 characters,
    // and later additions must be skipped, as size - used would wrap to a huge unsigned number.
    const auto fits = [&] { return used >= 0 && static_cast<size_t>(used) < size; };
    const views::OctaveRange range = spiral.rangeOctaves();
    const RecordName name(currentTuning);
    bool moved = false;
    // Asked before stringMode, which is false in Singing too; the other way round, Singing would
    // be described as General.
    if (singing) {
        used = std::snprintf(buffer, size, "[Singing]\n\nRange is automatically adjusted.");
    } else if (!tracker.stringMode) {
        used = std::snprintf(buffer, size, "[General]\n\nRange is automatically adjusted.");
    } else if (instrumentIndex == kCustomSlotIndex1 || instrumentIndex == kCustomSlotIndex1 + 1) {
        used = std::snprintf(buffer, size,
                             "[%s]\nRange: C%d to C%d\n\nClick to add/remove notes. (Max 6 notes)",
                             name.text, range.low, range.high);
    } else {
        used = std::snprintf(buffer, size, "[%s]\nRange: C%d to C%d", name.text, range.low,
                             range.high);
        for (int i = 0; i < currentTuning.count && fits(); ++i) {
            const int note = currentTuning.notes[i];
            char noteName[4];
            analysis::NoteName(noteName, shownNote(note));
            // Taken from the sounding note although the name is the written one. At +2 the
            // guitar's string 45 is listed under the name of note 47, still at 110.00 Hz in equal
            // temperament with A4 at 440.
            const float pitch = analysis::TemperedPitch(note, temperament);
            used +=
                std::snprintf(buffer + used, size - used, "\n%d. %s  ( %4.2f Hz )", i + 1, noteName,
                              static_cast<double>(analysis::NoteToFreq(pitch, a4Hz())));
            // A string the temperament moves says by how much, so that no one tunes it to the
            // equal-tempered pitch they remember.
            const float offset = temperament.equal ? 0.0f : temperament.offsetOf(note);
            if (offset != 0.0f && fits()) {
                // Offsets are kept in semitones, so 0.039 is printed as +3.9 cent. The sign is
                // always printed.
                used += std::snprintf(buffer + used, size - used, " %+.1f cent",
                                      static_cast<double>(offset) * 100.0);
                moved = true;
            }
        }
    }
    if (!temperament.equal && fits()) {
        used += std::snprintf(buffer + used, size - used, "\n\n%s on %s%s",
                              analysis::NameOf(temperament.kind).name,
                              analysis::PitchClassName(temperament.tonic),
                              moved ? ": the strings with cents are tempered" : "");
    }
    if (transposition != 0 && fits()) {
        // The temperament's line has already opened a new paragraph when there is one, so this
        // follows it on the next line; in equal temperament it opens the paragraph itself.
        used += std::snprintf(buffer + used, size - used, "%sNote names as written for %s.",
                              temperament.equal ? "\n\n" : "\n",
                              analysis::TranspositionOf(transposition).instrument);
    }
}

void TunerController::selfTest()
{
    analysis::TrackerReset(tracker);
    spiral.selfTest();
    meter.selfTest();
    // The arrow calls take no colour, so it is set on the layer before them; putPixel is given its
    // own. The layer's colour is left white afterwards.
    staticLayer.colour = gfx::palette::kWhite; // the self-test's marks
    staticLayer.drawArrow(10, 10, -5);
    staticLayer.fillArrow(10, 10, -4);
    staticLayer.fillArrow(20, 10, -4);
    staticLayer.putPixel(10, 10, gfx::palette::kBlack);
}

} // namespace tuning
