
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "emulator/emulator_api.h"
#include "hostbridge/entry_frames.h"

namespace melvio_emu {

// The frame store.
//
// The note entries of each document, kept per staff, measure and layer (a
// layer of a cell), and the entry frames through which the plug-in reads and
// writes them. Layers are 0-based; the store has LayerCount() of them (4
// unless set), and any of them can be hidden. Hidden layers keep their
// entries and still load: whether to skip them is the plug-in's decision, on
// MX_GetShowLayer's answer.
//
// Entries. An entry record is kept byte for byte as it was last saved or put,
// except for two things the host maintains itself: the entry number and the
// measure position. An entry saved with entry number 0 gets a new number,
// never handed out before since the store was last cleared; the first is
// FirstEntryNumber, so that numbers pass 65535 within the first few entries
// of a test and a number squeezed into 16 bits shows. A store that reuses
// numbers (SetReusesEntryNumbers) gives it instead the lowest number from
// FirstEntryNumber on that no other cell holds and no other entry of the
// save has: the numbers of the entries the save replaces are handed out
// again, in the same save. Measure positions are
// recomputed from the durations whenever entries are saved or put.
//
// Durations. Each entry's written duration is kept in its own record, as a
// 32-bit number at bytes 140-143 (WrittenDuration), which the plug-in copies
// with the record and never reads; so durations travel with copied records.
// An entry's real duration is its written duration scaled by the tuplets it
// lies in. The tuplets of an entry are the QDTTuplet2005 definitions of the
// record store under TupletTag with the key RecordKey::Entry(entry number, k)
// for k = 0, 1, ..., and only for an entry that carries TupletStartFlag; the
// tuplet k = 0 is the outermost of those starting at the entry. A tuplet
// takes in the entries from its own on until their durations (inner tuplets
// at their real length) reach count x unit, and gives them together the time
// of referenceCount x referenceUnit; one that the measure ends inside ends
// there. A definition with a count or a duration of 0 or less, or of a size
// other than 30 bytes, is ignored. Positions and durations are exact
// fractions while they are computed, and rounded down where they are
// answered (a triplet eighth after the first starts at 341).
//
// Frames, as the exported functions answer them:
//   MX_LoadTGF(first, second, measure, layer, mode, ver): a fresh copy of the
//     entries of one layer of a cell of the current document, in memory the
//     host allocates: the header, the entry array and the tuplet array
//     (QXTUPLET: the tuplets of the frame's entries, in entry order, then by
//     k) are three allocations. The header holds a non-zero first-load id,
//     the STAFF (not the slot), the measure and the layer. A first load
//     passes 0 and a slot, which the document's slot map turns into a staff;
//     a reload passes back the frame's first-load id and its staff, so a
//     non-zero first argument means that the second is a staff. The reloaded
//     frame keeps the id. Null for a staff, measure or layer the document
//     lacks, for an id the store did not hand out for that place, and
//     without a document. mode is logged, never interpreted.
//   MX_SaveTGF(frame, ver): the frame's entries become the store's entries of
//     its cell (numbered and positioned as above); 1. The frame itself is
//     not changed: the new numbers and positions are seen by loading again.
//   MX_InsertQXENTRY(frame, index, count, ver): count blank (all-zero)
//     entries before index, for 0 <= index <= entry count and count >= 0;
//     MX_DeleteQXENTRY(frame, index, count, ver): removes count entries from
//     index on, for index >= 0, count >= 0 and index + count <= entry count.
//     Both answer 1 and ALWAYS move the entry array (and the tuplet array,
//     its entry indices following the entries) to new allocations, the old
//     ones being filled with StalePattern and kept until the store is
//     cleared; under AddressSanitizer they are poisoned as well, so that
//     reading through a stale pointer is a hard error. 0 and nothing moved
//     for an index or count out of range.
//   MX_GetTGFDuration(frame, ver): the sum of the real durations of the
//     frame's entries as they are in memory.
//   MX_ReduceEntries(frame, ver): not modelled (the plug-in never asks for
//     it): 1 for a live frame, which is left as it is.
//   MX_FreeTGF(frame, ver): releases the frame; 1. Its memory is filled with
//     StalePattern (and poisoned) and kept, so that no later frame takes its
//     address and a second free or a late use is recognised. A refused
//     MX_FreeTGF answers 0 but releases the frame all the same, since the
//     plug-in cannot retry.
// The store tracks every frame it handed out (a host without history forgets
// freed ones, see Host::SetKeepHistory). A frame function given a null
// frame, a pointer the store never handed out, a frame already freed or one
// whose header the plug-in changed answers 0, does nothing (but for
// MX_FreeTGF, which still releases a frame whose header changed) and records
// a FrameProblem; an entry number saved while another cell of the document
// holds it is recorded as well (the save goes on). Problems() adds one for
// every frame still live, so a test asserts it empty at its end.
//
// Host::Refuse(function) makes a frame request answer 0 (a load null) and do
// nothing, after the checks above. Each frame request is logged in Requests()
// with the entries as the host received them (before acting on them; for a
// load, the entries handed out), besides Host::Calls().

// Tag of the tuplet definitions (QDTTuplet2005), keyed by entry number and k.
inline constexpr uint32_t TupletTag = 0x45035450;
// Tag of the articulations attached to entries, keyed by entry number and
// inci: 10 bytes, the definition ID in bytes 0-1 (little-endian), the rest
// the host's own.
inline constexpr uint32_t ArticulationTag = 0x6564494D;
inline constexpr size_t ArticulationSize = 10;
// The entry flag of an entry with articulations.
inline constexpr uint32_t ArticulationsFlag = 0x00200000;
inline constexpr int32_t FirstEntryNumber = 65530;
// What freed frames and moved entry arrays are filled with.
inline constexpr uint8_t StalePattern = 0xDB;
inline constexpr int16_t DefaultLayerCount = 4;

// The written duration kept in bytes 140-143 of an entry record.
MELVIO_EMU_API int32_t WrittenDuration(const QXENTRY& entry);
MELVIO_EMU_API void SetWrittenDuration(QXENTRY& entry, int32_t duration);

struct FrameProblem {
  enum class Kind {
    NeverFreed,
    FreedTwice,
    UsedAfterFree,
    UnknownFrame,
    NullFrame,
    HeaderChanged,
    DuplicateEntryNumber
  };
  Kind kind = Kind::NeverFreed;
  std::string function;  // the request that met it; empty for NeverFreed
  uintptr_t frame = 0;
  std::string text;  // the whole problem in words
};

// One frame request as the host received it.
struct FrameRequest {
  std::string function;
  uintptr_t frame = 0;             // the frame given, or the frame a load answered
  std::vector<int64_t> arguments;  // the other arguments, without the version
  std::vector<QXENTRY> entries;    // the frame's entries on arrival; empty unless the frame was live
  int64_t result = 0;              // a load's answer as an address
};

class MELVIO_EMU_API FrameStore {
 public:
  FrameStore();
  ~FrameStore();
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;

  // Building and reading the score of the current document.
  //
  // Puts the measures of the notation into measures firstMeasure, +1, ... of
  // the layer of the staff, replacing their entries, and stores their
  // tuplets and articulations. Refused, with nothing changed, for text
  // ParseLayer refuses and for a staff, measure or layer the document lacks.
  Outcome PutLayer(int16_t staff, int16_t firstMeasure, int16_t layer, std::string_view notation);
  // The records as given, for hand-made (or damaged) entries: only entry
  // numbers 0 and positions are filled in.
  Outcome PutEntries(int16_t staff, int16_t measure, int16_t layer, std::vector<QXENTRY> entries);
  // Empty for a cell without entries or one the document lacks.
  std::vector<QXENTRY> Entries(int16_t staff, int16_t measure, int16_t layer) const;
  // The tuplets of an entry, k = 0 first (see Durations above).
  std::vector<QDTTuplet2005> TupletsOf(const QXENTRY& entry) const;
  // The definition IDs of an entry's articulations, for an entry with
  // ArticulationsFlag: those of its ArticulationTag records from inci 0 up to
  // the first inci that is missing or not of ArticulationSize bytes.
  std::vector<int16_t> ArticulationsOf(const QXENTRY& entry) const;
  // Measures firstMeasure..lastMeasure of the layer in the score notation.
  std::string Notate(int16_t staff, int16_t firstMeasure, int16_t lastMeasure, int16_t layer) const;

  // Frames no sound host lends, for the plug-in's guards against them.
  //
  // A hand-made tuplet array: every load of this layer of the cell answers
  // exactly these records (entry indices and all, unchecked) as its tuplet
  // array, in place of the one its entries' definitions give, until the
  // store is cleared. Insertions and deletions move them like any other.
  // Refused for a cell the document lacks.
  Outcome PutTupletArray(int16_t staff, int16_t measure, int16_t layer, std::vector<QXTUPLET> tuplets);
  // Entry arrays with records behind the entries: every entry array lent
  // from now on (by a load, an insertion or a deletion) is followed by this
  // many copies of its last entry, as a host leaves them that keeps the old
  // records when an array shrinks. The frame's entry count does not take
  // them in, nor does anything the store keeps. 0, the default, lends arrays
  // of exactly the entries; Clear sets it back to 0.
  void SetSpareEntryRecords(int16_t count) { spareEntryRecords_ = count; }

  int16_t LayerCount() const { return layerCount_; }
  void SetLayerCount(int16_t count) { layerCount_ = count; }
  // A host that drops the tuplet and articulation records of the entries a
  // save (or PutLayer, PutEntries) removes from the document, as a host may
  // that keeps no details without their entry. Off unless set; Clear turns
  // it off.
  void SetDropsDetailsOfRemovedEntries(bool drops) { dropsDetails_ = drops; }
  // A host that hands the numbers of removed entries out again (see Entries
  // above); their details stay under the number unless the host drops them,
  // which it then does before the number goes to a new entry. Off unless
  // set; Clear turns it off.
  void SetReusesEntryNumbers(bool reuses) { reusesNumbers_ = reuses; }
  // The next reload (a load passing a first-load id), of whichever cell,
  // lends these entries instead of the stored ones, as a host would whose
  // cell changed between a save and the reload; the store is not changed.
  void AnswerNextReloadWith(std::vector<QXENTRY> entries) { nextReload_ = std::move(entries); }
  void ShowLayer(int16_t layer, bool shown);
  // False for a layer the store does not have.
  bool IsLayerShown(int16_t layer) const;

  // Frames handed out and not yet freed.
  size_t LiveFrames() const;
  // The most frames live at once since the store was cleared or the peak
  // was last reset.
  size_t PeakLiveFrames() const { return peakLiveFrames_; }
  // The peak starts again from the frames live now.
  void ResetPeakLiveFrames() { peakLiveFrames_ = liveFrameCount_; }
  // The problems met so far, then one per live frame.
  std::vector<FrameProblem> Problems() const;
  const std::vector<FrameRequest>& Requests() const { return requests_; }
  void ClearRequests() { requests_.clear(); }

  // The cells a frame save (MX_SaveTGF) wrote into, whatever the history
  // kept: what a host program writing the score back to a file must look at.
  struct SavedCell {
    int16_t document;
    int16_t staff;
    int16_t measure;
    int16_t layer;

    friend auto operator<=>(const SavedCell&, const SavedCell&) = default;
  };
  const std::set<SavedCell>& SavedCells() const { return savedCells_; }
  void ClearSavedCells() { savedCells_.clear(); }

  // No entries, frames, problems, saved cells or logged requests; layers back
  // to the default; numbering starts again.
  void Clear();

  // For the exported functions: the requests, answered as described above.
  QXTGF2005a* Load(uint16_t first, int16_t second, int16_t measure, int16_t layer, int16_t mode, uint32_t version);
  int16_t Save(QXTGF2005a* frame, uint32_t version);
  int16_t Insert(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t version);
  int16_t Delete(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t version);
  int32_t Duration(QXTGF2005a* frame, uint32_t version);
  int32_t Reduce(QXTGF2005a* frame, uint32_t version);
  int32_t Free(QXTGF2005a* frame, uint32_t version);

 private:
  struct Frame;
  struct Cell {
    int16_t document;
    int16_t staff;
    int16_t measure;
    int16_t layer;

    friend auto operator<=>(const Cell&, const Cell&) = default;
  };
  struct CellHash {
    size_t operator()(const Cell& cell) const noexcept;
  };
  // A document's entry number as one hashed key.
  static uint64_t HolderKey(int16_t document, int32_t number) {
    return uint64_t{static_cast<uint16_t>(document)} << 32 | static_cast<uint32_t>(number);
  }

  std::optional<Cell> CellOf(int16_t staff, int16_t measure, int16_t layer) const;
  // The entries become the cell's, numbered and positioned.
  void Store(const Cell& cell, const QXENTRY* entries, size_t count, const char* function);
  // The tuplets of an entry, appended (see TupletsOf).
  void AppendTuplets(const QXENTRY& entry, std::vector<QDTTuplet2005>& tuplets) const;
  // When the entries start and (through end) end, tuplets at their real
  // length.
  void TimeEntries(const QXENTRY* entries, size_t count, int32_t* starts, int32_t* end);
  // The live frame, else null after recording the problem.
  Frame* LiveFrame(const char* function, const QXTGF2005a* frame);
  // The request logged, overwritten in place when no history is kept.
  FrameRequest& Log(const char* function, const void* frame, std::initializer_list<int64_t> arguments);
  void Problem(FrameProblem::Kind kind, const char* function, const void* frame, std::string text);
  int16_t Move(Frame& frame, int16_t index, int16_t removed, int16_t inserted);
  // Whether a cell of the document other than this one holds the number.
  bool HeldElsewhere(const Cell& cell, int32_t number) const;
  // The cell holds these entries' numbers now, and no longer those of the
  // entries it held before.
  void ChangeHolders(const Cell& cell, const std::vector<int32_t>& before, const std::vector<QXENTRY>& after);
  // Forgets a freed frame at once, when the host keeps no history, and its
  // first-load id once no frame of it is live.
  void Forget(const QXTGF2005a* header);
  // Erases the details of the removed entries whose numbers neither another
  // cell of the document nor an entry saved holds.
  void DropDetailsOfRemoved(const Cell& cell, const std::vector<QXENTRY>& removed, const std::vector<QXENTRY>& saved);
  // The number an entry saved without one gets (see Entries above).
  int32_t NewEntryNumber(const Cell& cell, const std::vector<QXENTRY>& saved);
  // Whether no cell but this one, and no entry saved, holds the number.
  bool IsFree(const Cell& cell, int32_t number, const std::vector<QXENTRY>& saved) const;
  static bool IsSavedWith(const std::vector<QXENTRY>& saved, int32_t number);

  // Hashed: nothing asks for the cells or frames in order.
  std::unordered_map<Cell, std::vector<QXENTRY>, CellHash> cells_;
  std::unordered_map<Cell, std::vector<QXTUPLET>, CellHash> tupletArrays_;
  int16_t spareEntryRecords_ = 0;
  // The cells holding each entry number of each document (HolderKey), one
  // element per entry: a save checks its numbers without walking the whole
  // score.
  std::unordered_multimap<uint64_t, Cell> holders_;
  std::unordered_map<uintptr_t, std::unique_ptr<Frame>> frames_;
  // The cell of each first-load id handed out, and how many frames of the
  // id are live.
  struct FirstLoad {
    Cell cell;
    size_t liveFrames = 0;
  };
  std::unordered_map<uint16_t, FirstLoad> firstLoads_;
  std::vector<FrameProblem> problems_;
  std::vector<FrameRequest> requests_;
  int32_t nextEntryNumber_ = FirstEntryNumber;
  uint16_t nextFirstLoadId_;
  int16_t layerCount_ = DefaultLayerCount;
  std::vector<int16_t> hiddenLayers_;
  bool dropsDetails_ = false;
  bool reusesNumbers_ = false;
  std::optional<std::vector<QXENTRY>> nextReload_;
  // Nodes of the hashed containers above, kept when their element goes so
  // that one that comes again (a frame lent, a number saved) takes no
  // allocation; a few of each.
  std::vector<decltype(holders_)::node_type> spareHolders_;
  std::vector<decltype(frames_)::node_type> spareFrames_;
  std::vector<decltype(firstLoads_)::node_type> spareFirstLoads_;
  // Working storage reused from request to request.
  std::vector<QDTTuplet2005> definitions_;
  std::vector<QXTUPLET> tuplets_;
  std::vector<int32_t> starts_;
  std::vector<int32_t> numbers_;
  size_t liveFrameCount_ = 0;
  size_t peakLiveFrames_ = 0;
  std::set<SavedCell> savedCells_;
};

}  // namespace melvio_emu
