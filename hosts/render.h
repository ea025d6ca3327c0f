// Pictures of a passage before and after a graft, rendered by MuseScore 3
// (mscore3) from an excerpt of the score: the selection's measures of every
// part, with the attributes in force at their start.
#pragma once

#include <pugixml.hpp>

#include <string>

#include "musicxml/score_file.h"
#include "musicxml/selection.h"

namespace musicxml {

// The program's path in the first folder of PATH that has it; empty when
// none has.
std::string FindOnPath(const std::string& program);

// Whether MuseScore 3 is on the PATH; false, with the reason, when not.
bool RendererPresent(std::string& error);

// The two pictures as PNG files' bytes, for the caller to write. before is
// the document's XML text before the graft. False, with the reason, when
// MuseScore 3 is missing or fails.
bool RenderPictures(const std::string& before, const ScoreDocument& after, const Selection& selection,
                    std::string& beforePng, std::string& afterPng, std::string& error);

// The same, written to the two files named (each whole or not at all).
bool RenderPair(const std::string& before, const ScoreDocument& after, const Selection& selection,
                const std::string& beforePng, const std::string& afterPng, std::string& error);

}  // namespace musicxml
