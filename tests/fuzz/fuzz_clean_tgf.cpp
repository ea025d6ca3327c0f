// CleanTGF over frames of arbitrary bytes: the records are the input's, the
// header claims their number or a count of none. Beyond staying inside the
// records, the result must be what the host is promised: note counts within
// the record, note IDs non-zero and unique (unless the IDs ran out of the
// 16-bit range), their low five bits in the note flags, unused note slots
// cleared, every entry without notes given its one note record, and the
// header untouched.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "hostbridge/entry_frames.h"

namespace {

[[noreturn]] void Fail(const char* what, int32_t entry) {
  std::fprintf(stderr, "CleanTGF, entry %d: %s\n", entry, what);
  std::abort();
}

bool IsZero(const void* bytes, size_t size) {
  const auto* begin = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    if (begin[i] != 0) return false;
  }
  return true;
}

void CheckEntry(const QXENTRY& before, const QXENTRY& after, bool addsNoteRecords, int32_t index) {
  const int16_t claimed = before.noteCount < 0 ? int16_t{0} : before.noteCount > 12 ? int16_t{12} : before.noteCount;
  if (claimed == 0 && addsNoteRecords) {
    if (after.noteCount != 1) Fail("an entry without notes did not get one note record", index);
    if ((after.entryFlags & AddedNoteRecordFlag) == 0) Fail("the added note record is not flagged", index);
    const QXNOTE added = after.notes[0];
    if (added.noteFlags != NewNoteFlag || added.noteID != 0 || added.displacement != 0 || added.raiseLower != 0) {
      Fail("the added note record is not blank", index);
    }
  } else if (after.noteCount != claimed) {
    Fail("the note count is not the record's, read into 0..12", index);
  }
  if (after.entryFlags != (before.entryFlags | (claimed == 0 && addsNoteRecords ? AddedNoteRecordFlag : 0u))) {
    Fail("entry flags other than the added-note flag changed", index);
  }
  const int16_t used = after.noteCount;
  std::set<int16_t> ids;
  int32_t highest = 0;
  for (int16_t slot = 0; slot < claimed; ++slot) highest = std::max<int32_t>(highest, before.notes[slot].noteID);
  for (int16_t slot = 0; slot < used; ++slot) {
    const QXNOTE note = after.notes[slot];
    const uint32_t idBits = (static_cast<uint32_t>(static_cast<uint16_t>(note.noteID)) << NoteIDBitsShift) & NoteIDBitsMask;
    if ((note.noteFlags & NoteIDBitsMask) != idBits && claimed != 0) Fail("note flags lack the ID's low bits", index);
    if (claimed == 0) continue;
    const QXNOTE was = before.notes[slot];
    if (note.displacement != was.displacement || note.raiseLower != was.raiseLower ||
        (note.noteFlags & ~NoteIDBitsMask) != (was.noteFlags & ~NoteIDBitsMask)) {
      Fail("a note's pitch or other flags changed", index);
    }
    // Renumbering counts up from the highest ID; only past 32767 may the
    // 16-bit IDs fail to stay apart.
    if (highest + claimed <= INT16_MAX) {
      if (note.noteID == 0) Fail("a note kept ID 0", index);
      if (!ids.insert(note.noteID).second) Fail("two notes share an ID", index);
    }
  }
  for (int16_t slot = used; slot < MaxNotesPerEntry; ++slot) {
    if (!IsZero(&after.notes[slot], sizeof(QXNOTE))) Fail("an unused note slot was not cleared", index);
  }
  if (std::memcmp(&before, &after, offsetof(QXENTRY, entryFlags)) != 0 ||
      std::memcmp(reinterpret_cast<const uint8_t*>(&before) + offsetof(QXENTRY, measurePosition),
                  reinterpret_cast<const uint8_t*>(&after) + offsetof(QXENTRY, measurePosition),
                  sizeof(QXENTRY) - offsetof(QXENTRY, measurePosition)) != 0 ||
      before.entryFlags2 != after.entryFlags2) {
    Fail("bytes outside the notes changed", index);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  CanAddNoteRecordToRests = input.ConsumeBool();
  const int claim = input.ConsumeIntegralInRange(0, 3);
  const int16_t negativeCount = input.ConsumeIntegralInRange<int16_t>(INT16_MIN, 0);

  // As many whole records as the input holds, in an array of exactly that
  // length.
  const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
  const size_t count = std::min<size_t>(bytes.size() / sizeof(QXENTRY), INT16_MAX);
  std::vector<QXENTRY> before(count);
  if (count > 0) std::memcpy(before.data(), bytes.data(), count * sizeof(QXENTRY));
  auto* entries = static_cast<QXENTRY*>(std::malloc(count * sizeof(QXENTRY)));
  if (count > 0) std::memcpy(entries, before.data(), count * sizeof(QXENTRY));

  QXTGF2005a frame{};
  frame.firstLoadId = 7;
  frame.staff = 3;
  frame.measure = 12;
  frame.layer = 1;
  frame.entries = claim == 3 ? nullptr : entries;
  frame.entryCount = claim == 2 ? negativeCount : static_cast<int16_t>(count);
  const QXTGF2005a header = frame;

  CleanTGF(&frame);
  CleanTGF(nullptr);

  if (std::memcmp(&header, &frame, sizeof frame) != 0) Fail("the header changed", -1);
  const bool cleaned = claim < 2;
  for (size_t i = 0; i < count; ++i) {
    if (cleaned) {
      CheckEntry(before[i], entries[i], CanAddNoteRecordToRests, static_cast<int32_t>(i));
    } else if (std::memcmp(&before[i], &entries[i], sizeof(QXENTRY)) != 0) {
      Fail("an entry of a frame that claims none changed", static_cast<int32_t>(i));
    }
  }
  std::free(entries);
  CanAddNoteRecordToRests = true;
  return 0;
}
