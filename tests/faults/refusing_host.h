// A representative CREATE for trying the plug-in on hosts that refuse: a
// score of two staves with two layers in use, a triplet, ties and
// articulations on both sides, and a destination of three repetitions, some
// of its stretches matching the source, some not; the state of the whole
// document, and the checks that say nothing was lost.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "hostbridge/entry_frames.h"
#include "tests/support/loaded_plugin.h"

namespace refusing_host {

using melvio_emu::Alert;
using melvio_emu::FrameProblem;
using melvio_emu::TupletTag;
using melvio_emu::WholeMeasures;

inline constexpr uint32_t SetSourceItem = 0;
inline constexpr uint32_t CreateItem = 1;
inline HWND const HostWindow = reinterpret_cast<HWND>(0x4711);
inline const char* const CreateErrorTitle = "Orvo Rhythmgraft Error";

inline constexpr int16_t Staves[] = {1, 2};
inline constexpr int16_t Layers = 4;
inline constexpr int16_t MeasureCount = 8;
// The source is measures 1-2 of staff 1; the destination measures 3-8 of
// both staves: three repetitions, stretches of two measures.
inline constexpr int16_t SourceSpan = 2;
inline constexpr int16_t FirstDestinationMeasure = 3;

// A score: staff, layer, first measure, notation.
using ScoreRow = std::tuple<int16_t, int16_t, int16_t, const char*>;

// Both sides carry articulations, ties and a triplet; some stretches match,
// some do not.
inline const ScoreRow Score[] = {
    {1, 0, 1, "C5 q.@1 D5 e 3:2{E5 e F5 e G5 e~} G5 q@2 | A5 h@3 r q B5 q~"},
    {1, 1, 1, "r w | E4 w@8"},
    {2, 0, 1, "C3 w | C3 w"},
    {1, 0, 3, "[C4 E4] h@4 [D4 F4] h | [E4 G4] w | C4 w~ | C4 h r h | C4 q D4 q E4 q F4 q | G4 w"},
    {1, 1, 3, "G3 q. A3 e B3 h | C4 h@5 D4 h | r w | r w"},
    {2, 0, 3, "C3 h~ C3 h | [C3 G3] w@6 | D3 h. r q | E3 h F3 q G3 q | 3:2{C3 h D3 h E3 h} | F3 w"},
    {2, 1, 3, "E3 w | F3 h G3 h | A3 w@7 | B3 w | C3 w | D3 w"},
};

// The requests a host refuses, as opposed to queries whose answer 0 is an
// answer (a hidden layer, a staff without slot, no layers).
inline const std::set<std::string> Requests = {"MX_LoadTGF",    "MX_SaveTGF",     "MX_InsertQXENTRY", "MX_DeleteQXENTRY",
                                        "MX_SaveQData",  "MX_CreateQData", "MX_DeleteQData",   "MX_LoadQData"};

// One entry as the document holds it, with its details.
struct StoredEntry {
  QXENTRY record;
  std::vector<QDTTuplet2005> tuplets;
  std::vector<int16_t> articulations;
};

// A cell: staff, measure, layer.
using Cell = std::tuple<int16_t, int16_t, int16_t>;

inline bool SameRecord(const QXENTRY& a, const QXENTRY& b, bool withNumbers) {
  QXENTRY left = a;
  QXENTRY right = b;
  if (!withNumbers) left.entryNumber = right.entryNumber = 0;
  return std::memcmp(&left, &right, sizeof left) == 0;
}

inline bool SameTuplets(const std::vector<QDTTuplet2005>& a, const std::vector<QDTTuplet2005>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

inline bool SameEntries(const std::vector<StoredEntry>& a, const std::vector<StoredEntry>& b, bool withNumbers) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameRecord(a[i].record, b[i].record, withNumbers) || !SameTuplets(a[i].tuplets, b[i].tuplets) ||
        a[i].articulations != b[i].articulations)
      return false;
  }
  return true;
}

// Every cell of the document with its entries and their details, and the
// data records.
struct Document {
  std::map<Cell, std::vector<StoredEntry>> cells;
  melvio_emu::RecordSnapshot records;

  static Document Capture() {
    melvio_emu::Host& host = melvio_emu::Host::Instance();
    Document document;
    document.records = host.Records().Snapshot();
    for (const int16_t staff : Staves) {
      for (int16_t measure = 1; measure <= MeasureCount; ++measure) {
        for (int16_t layer = 0; layer < Layers; ++layer) {
          std::vector<StoredEntry>& entries = document.cells[{staff, measure, layer}];
          for (const QXENTRY& record : host.Frames().Entries(staff, measure, layer)) {
            entries.push_back({record, host.Frames().TupletsOf(record), host.Frames().ArticulationsOf(record)});
          }
        }
      }
    }
    return document;
  }

  bool SameStretch(const Document& other, int16_t staff, int16_t first, int16_t layer, bool withNumbers) const {
    for (int16_t measure = first; measure < first + SourceSpan; ++measure) {
      if (!SameEntries(cells.at({staff, measure, layer}), other.cells.at({staff, measure, layer}), withNumbers))
        return false;
    }
    return true;
  }

  bool SameCells(const Document& other) const {
    for (const auto& [cell, entries] : cells) {
      if (!SameEntries(entries, other.cells.at(cell), true)) return false;
    }
    return true;
  }

  // Entry numbers held by the cells, each with its entry's flags.
  std::map<int32_t, uint32_t> HeldNumbers() const {
    std::map<int32_t, uint32_t> held;
    for (const auto& [cell, entries] : cells) {
      for (const StoredEntry& entry : entries) held[entry.record.entryNumber] = entry.record.entryFlags;
    }
    return held;
  }
};

struct Stretch {
  int16_t staff;
  int16_t first;
  int16_t layer;
};

inline std::vector<Stretch> DestinationStretches() {
  std::vector<Stretch> stretches;
  for (const int16_t staff : Staves) {
    for (int16_t layer = 0; layer < Layers; ++layer) {
      for (int16_t first = FirstDestinationMeasure; first <= MeasureCount; first += SourceSpan) {
        stretches.push_back({staff, first, layer});
      }
    }
  }
  return stretches;
}

// The destination stretches that differ between the two, entry numbers
// included.
inline int32_t CountChangedStretches(const Document& a, const Document& b) {
  int32_t changed = 0;
  for (const Stretch& s : DestinationStretches()) {
    if (!a.SameStretch(b, s.staff, s.first, s.layer, true)) ++changed;
  }
  return changed;
}

inline bool InDestination(const Cell& cell) { return std::get<1>(cell) >= FirstDestinationMeasure; }

// What one CREATE did.
struct CreateRun {
  int32_t result = 0;
  std::vector<Alert> alerts;
  std::vector<FrameProblem> problems;
  std::string failedCall;
  Document after;
};

// The score above in a fresh emulated host, the source set, and CREATE run
// over the destination.
class RefusingHostTest : public LoadedPluginTest {
 protected:
  // A fresh score, normalised as saves through the plug-in leave it (so that
  // a stretch written back unchanged is byte for byte what it was), and the
  // source set.
  // The host either keeps the details of removed entries or drops them with
  // their entries, as a host may; and it may hand their numbers out again.
  void BuildScore(bool dropsDetails, bool reusesNumbers = false, std::span<const ScoreRow> score = Score) {
    host().Reset();
    host().Frames().SetDropsDetailsOfRemovedEntries(dropsDetails);
    host().Frames().SetReusesEntryNumbers(reusesNumbers);
    host().OpenDocument({.staves = {Staves[0], Staves[1]}, .measureCount = MeasureCount});
    for (const auto& [staff, layer, first, notation] : score) {
      const melvio_emu::Outcome outcome = host().Frames().PutLayer(staff, first, layer, notation);
      ASSERT_TRUE(outcome.ok()) << notation << ": " << outcome.refusal;
    }
    NormaliseScore();
    QREGION source = WholeMeasures(1, 1, 1, SourceSpan);
    host().CurrentDocument()->Select(source);
    plugin().Invoke(HostWindow, SetSourceItem, &source, nullptr);
    ASSERT_EQ(plugin().GetMenuStatus(CreateItem), 1) << "the source was refused";
    host().ClearAlerts();
  }

  static void NormaliseScore() {
    for (const int16_t staff : Staves) {
      for (int16_t measure = 1; measure <= MeasureCount; ++measure) {
        for (int16_t layer = 0; layer < Layers; ++layer) {
          std::vector<QXENTRY> entries = host().Frames().Entries(staff, measure, layer);
          if (entries.empty()) continue;
          QXTGF2005a frame{};
          frame.entries = entries.data();
          frame.entryCount = static_cast<int16_t>(entries.size());
          // Twice: the note record a rest gets is given its note ID by the
          // next save.
          CleanTGF(&frame);
          CleanTGF(&frame);
          ASSERT_TRUE(host().Frames().PutEntries(staff, measure, layer, entries).ok());
        }
      }
    }
  }

  // CREATE over the destination, the call of the given index (counted from
  // the CREATE's first call) failing, or none.
  CreateRun Create(std::optional<uint64_t> failing) {
    if (failing) host().FailCall(host().CallsReceived() + *failing);
    QREGION destination = WholeMeasures(1, 2, FirstDestinationMeasure, MeasureCount);
    host().CurrentDocument()->Select(destination);
    const uint64_t before = host().CallsReceived();
    CreateRun run;
    run.result = plugin().Invoke(HostWindow, CreateItem, &destination, nullptr);
    calls_ = host().CallsReceived() - before;
    run.alerts = host().Alerts();
    run.problems = host().Frames().Problems();
    run.failedCall = host().FailedCall();
    run.after = Document::Capture();
    return run;
  }

  uint64_t calls_ = 0;
};

// The indices, among the calls logged, of the loads of a layer (MX_LoadTGF
// in mode 1): the source's measures first, then each stretch's.
inline std::vector<uint64_t> LayerLoadCalls() {
  const std::vector<melvio_emu::HostCall>& calls = melvio_emu::Host::Instance().Calls();
  std::vector<uint64_t> loads;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].function == "MX_LoadTGF" && calls[i].arguments[4] == 1) loads.push_back(i);
  }
  return loads;
}

// No entry claims a detail it lacks: readers would look for it in vain.
inline void ExpectNoFlagWithoutDetail(const Document& document) {
  for (const auto& [cell, entries] : document.cells) {
    for (const StoredEntry& entry : entries) {
      const uint32_t flags = entry.record.entryFlags;
      EXPECT_FALSE((flags & TupletStartFlag) != 0 && entry.tuplets.empty()) << "a tuplet flag without tuplet";
      EXPECT_FALSE((flags & melvio_emu::ArticulationsFlag) != 0 && entry.articulations.empty())
          << "an articulation flag without articulation";
    }
  }
}

// The checks that hold for every run, whichever call failed.
inline void ExpectNothingLost(const CreateRun& run, const Document& before, const Document& faultFree) {
  for (const FrameProblem& problem : run.problems) ADD_FAILURE() << problem.text;

  // Every stretch is whole: as it was, or as the merge makes it.
  int32_t leftAsTheyWere = 0;
  for (const Stretch& s : DestinationStretches()) {
    const bool asBefore = run.after.SameStretch(before, s.staff, s.first, s.layer, true);
    const bool merged = run.after.SameStretch(faultFree, s.staff, s.first, s.layer, false);
    EXPECT_TRUE(asBefore || merged) << "staff " << s.staff << ", measure " << s.first << ", layer " << s.layer
                                    << " is half-written: "
                                    << melvio_emu::Host::Instance().Frames().Notate(s.staff, s.first, static_cast<int16_t>(s.first + SourceSpan - 1), s.layer);
    if (!merged) ++leftAsTheyWere;
  }
  // Nothing outside the destination changed.
  for (const auto& [cell, entries] : before.cells) {
    if (InDestination(cell)) continue;
    EXPECT_TRUE(SameEntries(run.after.cells.at(cell), entries, true))
        << "staff " << std::get<0>(cell) << ", measure " << std::get<1>(cell) << ", layer " << std::get<2>(cell);
  }
  // No detail without its entry and its flag.
  const std::map<int32_t, uint32_t> held = run.after.HeldNumbers();
  for (const auto& [name, bytes] : run.after.records) {
    const auto old = before.records.find(name);
    if (old != before.records.end() && old->second == bytes) continue;
    const uint32_t flag = name.tag == TupletTag ? TupletStartFlag : melvio_emu::ArticulationsFlag;
    const int32_t number = static_cast<int32_t>(name.key.Word(0) | uint32_t{name.key.Word(1)} << 16);
    const auto owner = held.find(number);
    EXPECT_TRUE(owner != held.end() && number != 0 && (owner->second & flag) != 0)
        << "a detail record of tag " << std::hex << name.tag << std::dec << " for entry " << number
        << ", which does not carry it";
  }
  ExpectNoFlagWithoutDetail(run.after);

  // The result and the message say whether all was done.
  if (run.result == 1) {
    EXPECT_TRUE(run.alerts.empty()) << run.alerts.front().text;
  } else {
    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.alerts[0].caption, CreateErrorTitle);
  }
  const bool refusedRequest = Requests.count(run.failedCall) != 0;
  if (refusedRequest && run.result == 1) {
    EXPECT_EQ(leftAsTheyWere, 0) << "work left undone, reported as done";
  }
  if (run.result == 0 && run.alerts.size() == 1) {
    const std::string& text = run.alerts[0].text;
    if (std::isdigit(static_cast<unsigned char>(text[0])) != 0) {
      // "N stretches ... were left as they were": at least those that are.
      EXPECT_GE(std::atoi(text.c_str()), std::max(leftAsTheyWere, 1)) << text;
    } else {
      // A refusal before the merge began: nothing changed at all.
      EXPECT_TRUE(run.after.SameCells(before)) << text;
    }
  }
}

}  // namespace refusing_host
