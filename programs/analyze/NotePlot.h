// The analyzer's picture of a recording: the pitch over time in one lane per note (cents around
// its in-tune line), each held note's median marked and labelled, in the tuner's colours, drawn
// with Qt's painter into a PNG or an SVG file. Needs no display: the first call starts Qt on its
// offscreen platform. Main thread only.
#pragma once

#include "app/Analyzer.h"
#include "app/NoteReport.h"

#include <QImage>
#include <string>
#include <vector>

namespace platform {

// The picture as an image, for a window to show. A QGuiApplication must exist.
QImage RenderNotePlot(const std::vector<app::AnalyzerRow>& rows,
                      const std::vector<app::HeldNote>& notes, double durationS,
                      const std::string& title);

// Draws the picture of rows and their notes over durationS seconds into path (.png or .svg, by
// its suffix, 1200 x 600), title at the top. "" when written, else why not.
std::string WriteNotePlot(const std::string& path, const std::vector<app::AnalyzerRow>& rows,
                          const std::vector<app::HeldNote>& notes, double durationS,
                          const std::string& title);

} // namespace platform
