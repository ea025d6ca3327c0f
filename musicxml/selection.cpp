/*
 * Turns command-line text of the form staves:measures into a Selection of host staves and measure
 * numbers, checked against the imported score. The text is split at its last colon. Staves
 * resolves the left side, trying the whole text and then each hyphen split through StaffReference,
 * which maps a part id with an optional "/n" to host staves. The right side is one or two decimal
 * measure numbers. Any failure leaves the selection untouched and writes a one-line error that
 * echoes the input, shortened by Abbreviated.
 */
#include "musicxml/selection.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "emulator/melvio_emulator.h"

namespace musicxml {

namespace {

// Host staves from first to last, both included.
struct StaffSpan {
  int16_t first;
  int16_t last;
};

// A part, or one staff of it: "P1", "P1/2".
std::optional<StaffSpan> StaffReference(const std::string& text, const ImportedScore& score) {
  std::string id = text;
  int staff = 0;
  if (const size_t slash = text.rfind('/'); slash != std::string::npos) {
    const std::string number = text.substr(slash + 1);
    // One to three digits only, so atoi cannot overflow; "P1/" or "P1/x" is refused rather than
    // read as the whole part.
    if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    id = text.substr(0, slash);
    staff = std::atoi(number.c_str());
    // "/0" is refused here because staff 0 stands for the bare-part case below.
    if (staff < 1) return std::nullopt;
  }
  for (const Part& part : score.parts) {
    if (part.id != id) continue;
    // Example: firstStaff 3 and staffCount 2 give staves 3-4, while "P1/2" gives 4-4.
    if (staff == 0) return StaffSpan{part.firstStaff, static_cast<int16_t>(part.firstStaff + part.staffCount - 1)};
    if (staff > part.staffCount) return std::nullopt;
    const auto host = static_cast<int16_t>(part.firstStaff + staff - 1);
    return StaffSpan{host, host};
  }
  return std::nullopt;
}

// "P1", "P1-P3", "P1/1-P1/2"; part ids may hold a hyphen themselves, so
// every split is tried, in a text no longer than two ids with their staves
// can be.
std::optional<StaffSpan> Staves(const std::string& text, const ImportedScore& score) {
  size_t longestId = 0;
  for (const Part& part : score.parts) longestId = std::max(longestId, part.id.size());
  // Each side is at most an id, a slash and three digits (longestId + 4), plus the dash; with
  // longestId 2 the limit is 13 characters.
  if (text.size() > 2 * (longestId + 4) + 1) return std::nullopt;
  // The whole text is tried first, so an id holding a hyphen resolves before any split.
  if (const auto single = StaffReference(text, score)) return single;
  for (size_t dash = text.find('-'); dash != std::string::npos; dash = text.find('-', dash + 1)) {
    const auto first = StaffReference(text.substr(0, dash), score);
    const auto last = StaffReference(text.substr(dash + 1), score);
    // The first split whose halves both resolve wins; the span may run backwards, which the caller
    // rejects.
    if (first && last) return StaffSpan{first->first, last->last};
  }
  return std::nullopt;
}

std::optional<int> MeasureNumber(const std::string& text) {
  // Six digits keep atoi within int; "0" passes here and fails the range check in ParseSelection.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::atoi(text.c_str());
}

}  // namespace

std::string Abbreviated(const std::string& text) {
  constexpr size_t Shown = 40;
  if (text.size() <= Shown) return text;
  size_t cut = Shown;
  // Not inside a character of several bytes.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}

QREGION Selection::Region() const { return melvio_emu::WholeMeasures(firstStaff, lastStaff, firstMeasure, lastMeasure); }

bool ParseSelection(const std::string& text, const ImportedScore& score, Selection& selection, std::string& error) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    error = "\"" + Abbreviated(text) + "\" names no measures: write staves:measures, as in P1:1-4";
    return false;
  }
  const std::string staves = text.substr(0, colon);
  const auto span = Staves(staves, score);
  if (!span) {
    error = "\"" + Abbreviated(staves) + "\" is no part or staff of the score (parts:";
    constexpr size_t Listed = 8;
    for (size_t p = 0; p < std::min(Listed, score.parts.size()); ++p) {
      const Part& part = score.parts[p];
      error += " " + part.id + (part.staffCount > 1 ? "/1-" + part.id + "/" + std::to_string(part.staffCount) : "");
    }
    error += score.parts.size() > Listed ? " ...)" : ")";
    return false;
  }
  if (span->first > span->last) {
    error = "the staves of \"" + Abbreviated(staves) + "\" run backwards";
    return false;
  }
  const std::string measures = text.substr(colon + 1);
  const size_t dash = measures.find('-');
  const auto first = MeasureNumber(measures.substr(0, dash));
  // Without a dash, substr(0, npos) is the whole text and the range is one measure; "3-" leaves an
  // empty second half, which is refused.
  const auto last = dash == std::string::npos ? first : MeasureNumber(measures.substr(dash + 1));
  if (!first || !last) {
    error = "\"" + Abbreviated(measures) + "\" is no measure range: write 3 or 3-6";
    return false;
  }
  if (*first < 1 || *last > score.measureCount || *first > *last) {
    // Both halves passed MeasureNumber, so the text is short enough to echo whole.
    error = "measures " + measures + " are outside the score, which has measures 1-" +
            std::to_string(score.measureCount);
    return false;
  }
  selection = Selection{span->first, span->last, static_cast<int16_t>(*first), static_cast<int16_t>(*last)};
  return true;
}

}  // namespace musicxml
