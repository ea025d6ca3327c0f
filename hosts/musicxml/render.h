// Pictures of a passage before and after a graft, rendered by MuseScore 3
// (mscore3) from an excerpt of the score: the selection's measures of every
// part, with the attributes in force at their start.
#pragma once

#include <pugixml.hpp>

#include <string>

#include "hosts/musicxml/selection.h"

namespace musicxml {

// before is the document's XML text before the graft. False, with the
// reason, when MuseScore 3 is missing or fails.
bool RenderPair(const std::string& before, const pugi::xml_document& after, const Selection& selection,
                const std::string& beforePng, const std::string& afterPng, std::string& error);

}  // namespace musicxml
