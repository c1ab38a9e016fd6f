// The analyzer's picture of a take: the pitch over time in one lane per note (a labelled cents
// scale around its in-tune line, sharp up), each held note's median and the spread of its
// cents (the centre and width of a vibrato) marked and labelled with its number, the title and
// summary at the top; as wide as the take needs (app/NotePlotLayout). Drawn with Qt's painter
// in a dark theme (the tuner's black) or a light one for print, with colours that colour-blind
// eyes tell apart and shapes that say the same without colour. Needs no display: the writer
// starts Qt on its offscreen platform when no application exists. Main thread only.
#pragma once

#include "app/Analyzer.h"
#include "app/NoteReport.h"

#include <QImage>
#include <string>
#include <vector>

namespace analyze {

enum class PlotTheme { Dark, Light };

// The picture as an image, for a window to show. A QGuiApplication must exist.
QImage RenderNotePlot(const std::vector<app::AnalyzerRow>& rows,
                      const std::vector<app::HeldNote>& notes, double durationS,
                      const std::vector<std::string>& heading, PlotTheme theme);

// Draws the picture into path: PNG, SVG or PDF by its suffix, written whole (through a temporary
// file beside it, so that a failure leaves what was there). 0 when written, else
// common::kErrFile with why not in why.
[[nodiscard]] int WriteNotePlot(const std::string& path, const std::vector<app::AnalyzerRow>& rows,
                                const std::vector<app::HeldNote>& notes, double durationS,
                                const std::vector<std::string>& heading, PlotTheme theme,
                                std::string& why);

} // namespace analyze
