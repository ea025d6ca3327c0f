// Layers and cells over a score of the emulated host stated in the score
// notation, and what the tests read back from them.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/entries.h"
#include "framework/score.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"
#include "tests/support/emulated_host.h"
#include "tests/support/entry_frames.h"
#include "tests/support/host_records_matchers.h"

// A pitch as the score notation writes it: "C4", "F#4", "Bb3".
inline std::string PitchName(const MCNote& note) {
  static constexpr char Letters[] = "CDEFGAB";
  const int displacement = note.GetDisplacement();
  const int step = (displacement % 7 + 7) % 7;
  std::string name(1, Letters[step]);
  for (int r = note.GetRaiseLower(); r > 0; --r) name += '#';
  for (int r = note.GetRaiseLower(); r < 0; ++r) name += 'b';
  return name + std::to_string(4 + (displacement - step) / 7);
}

// "r" for a rest (a blank entry too), the pitch of a note, "[C4 E4]" for a
// chord; the notes are read through the entry's note objects, so that notes
// left pointing into a moved entry array show.
inline std::string Pitches(const MCNoteEntry* entry) {
  if (entry == nullptr) return "null";
  if (entry->IsRest()) return "r";
  if (entry->GetCount() == 1) return PitchName(*entry->GetNoteAt(0));
  std::string chord = "[";
  for (int32_t i = 0; i < entry->GetCount(); ++i) chord += (i > 0 ? " " : "") + PitchName(*entry->GetNoteAt(i));
  return chord + "]";
}

inline std::vector<std::string> PitchesOf(const __MCCollection& entries) {
  std::vector<std::string> pitches;
  for (int32_t i = 0; i < entries.GetCount(); ++i) {
    pitches.push_back(Pitches(static_cast<const MCNoteEntry*>(entries.GetItemAt(i))));
  }
  return pitches;
}

// The entry's place and pitch: "m2 s1 @1024 D4".
inline std::string Describe(const MCNoteEntry& entry) {
  return "m" + std::to_string(entry.GetMeasure()) + " s" + std::to_string(entry.GetStaff()) + " @" +
         std::to_string(entry.GetMeasurePos()) + " " + Pitches(&entry);
}

// A handler that writes down every entry it is given and answers as answer
// says (true unless set).
class EntryJournal : public MCIteratorHandler {
 public:
  std::function<bool(MCNoteEntry& entry)> answer = [](MCNoteEntry&) { return true; };
  std::vector<std::string> seen;

  bool OnElement(__MCBase* item) override {
    auto* entry = static_cast<MCNoteEntry*>(item);
    seen.push_back(Describe(*entry));
    return answer(*entry);
  }
};

class EntryLayerTest : public EmulatedHostTest {
 protected:
  static void Put(int16_t staff, int16_t firstMeasure, int16_t layer, std::string_view notation) {
    const melvio_emu::Outcome outcome = host().Frames().PutLayer(staff, firstMeasure, layer, notation);
    EXPECT_TRUE(outcome.ok()) << notation << ": " << outcome.refusal;
  }

  // The arguments of every call of the function since the last ClearCalls.
  static std::vector<std::vector<int64_t>> ArgumentsOf(const std::string& function) {
    std::vector<std::vector<int64_t>> arguments;
    for (const melvio_emu::HostCall& call : host().Calls()) {
      if (call.function == function) arguments.push_back(call.arguments);
    }
    return arguments;
  }

  // Every entry stands on its record in the frame of its measure, in frame
  // order, takes measure and staff from that frame, has its notes built (a
  // frame saved in place may have had note records added to its rests since)
  // and is linked to its neighbours in the collection.
  static void ExpectEntriesFollowFrames(const MCNoteEntryLayer& layer, bool notesBuilt = true) {
    int32_t index = 0;
    for (int32_t slot = 0; slot < layer.GetFrameCount(); ++slot) {
      const QXTGF2005a* frame = layer.GetFrameAt(slot);
      if (frame == nullptr) continue;
      EXPECT_EQ(ByValue(frame->measure), layer.GetFirstMeasure() + slot);
      for (int32_t k = 0; k < frame->entryCount; ++k, ++index) {
        SCOPED_TRACE(testing::Message() << "slot " << slot << ", record " << k);
        const MCNoteEntry* entry = layer.GetEntryAt(index);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetFrame(), frame);
        EXPECT_EQ(entry->GetRecord(), &frame->entries[k]);
        EXPECT_EQ(entry->GetMeasure(), ByValue(frame->measure));
        EXPECT_EQ(entry->GetStaff(), ByValue(frame->staff));
        if (notesBuilt) {
          EXPECT_EQ(entry->GetCount(), entry->GetNoteCount());
        }
        EXPECT_EQ(entry->GetPrevious(), layer.GetEntryAt(index - 1));
        EXPECT_EQ(entry->GetNext(), layer.GetEntryAt(index + 1));
      }
    }
    EXPECT_EQ(layer.GetCount(), index);
  }

  // Reports the frame problems met so far and starts afresh: for the cases
  // of a table that need a host of their own.
  static void CheckFramesAndReset() {
    for (const melvio_emu::FrameProblem& problem : host().Frames().Problems()) ADD_FAILURE() << problem.text;
    host().Reset();
  }

  // The entry numbers the layer's entries see, and those the host stores for
  // its measures, in the same order.
  static std::vector<int32_t> EntryNumbersOf(const MCNoteEntryLayer& layer) {
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < layer.GetCount(); ++i) numbers.push_back(layer.GetEntryAt(i)->GetEntryNumber());
    return numbers;
  }
  static std::vector<int32_t> StoredEntryNumbers(const MCNoteEntryLayer& layer) {
    std::vector<int32_t> numbers;
    for (int32_t m = layer.GetFirstMeasure(); m <= layer.GetLastMeasure(); ++m) {
      for (const QXENTRY& entry :
           host().Frames().Entries(layer.GetStaff(), static_cast<int16_t>(m), layer.GetLayer())) {
        numbers.push_back(ByValue(entry.entryNumber));
      }
    }
    return numbers;
  }
};
