#include "tests/fuzz/fuzz_host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "hostbridge/entry_frames.h"
#include "hostbridge/host_function_table.h"

// The host functions with the exact parameters the thunks call them with.
#define FUZZ_HOST_DECLARE(Result, Name, Params, Unbound) extern "C" FUZZ_HOST_API Result Name Params;
#define FUZZ_HOST_DECLARE_PROCEDURE(Name, Params) extern "C" FUZZ_HOST_API void Name Params;
RG_HOST_FUNCTIONS(FUZZ_HOST_DECLARE, FUZZ_HOST_DECLARE_PROCEDURE, FUZZ_HOST_DECLARE, FUZZ_HOST_DECLARE_PROCEDURE)
#undef FUZZ_HOST_DECLARE
#undef FUZZ_HOST_DECLARE_PROCEDURE

namespace {

FuzzedDataProvider* input = nullptr;

// An empty provider: answers of calls made outside Begin..End are all zero.
FuzzedDataProvider& Input() {
  static FuzzedDataProvider none(nullptr, 0);
  return input != nullptr ? *input : none;
}

[[noreturn]] void Misuse(const char* what) {
  std::fprintf(stderr, "fuzz host: %s\n", what);
  std::abort();
}

// What the host knows of a frame it lent: the real lengths of its arrays
// (the header may claim otherwise) and where it came from.
struct Lent {
  int32_t entries = 0;
  int32_t tuplets = 0;
  std::tuple<int16_t, int16_t, int16_t> place;
};
std::map<const QXTGF2005a*, Lent> lentFrames;

// The document: the entries last saved per slot, measure and layer.
struct Stored {
  std::vector<QXENTRY> entries;
  std::vector<QXTUPLET> tuplets;
};
std::map<std::tuple<int16_t, int16_t, int16_t>, Stored> document;
int32_t nextEntryNumber = 1;

template <typename Record>
Record* AllocateArray(size_t count) {
  // Exactly as long as claimed: a step past it is a sanitizer report. An
  // empty array is sometimes null, sometimes an address with no room.
  if (count == 0) return Input().ConsumeBool() ? static_cast<Record*>(std::malloc(0)) : nullptr;
  return static_cast<Record*>(std::calloc(count, sizeof(Record)));
}

template <typename Record>
Record RecordFromInput() {
  Record record{};
  const std::vector<uint8_t> bytes = Input().ConsumeBytes<uint8_t>(sizeof(Record));
  if (!bytes.empty()) std::memcpy(&record, bytes.data(), bytes.size());
  return record;
}

// The count a header claims for an array of real length: mostly the truth,
// sometimes a negative count, sometimes no array at all with any count.
// The header's fields are packed: they are read and written by value.
template <typename Record>
void ClaimCount(Record* array, int32_t length, Record** claimedArray, int16_t* claimedCount) {
  *claimedArray = array;
  switch (Input().ConsumeIntegralInRange(0, 7)) {
    case 6:
      *claimedCount = Input().ConsumeIntegralInRange<int16_t>(INT16_MIN, -1);
      break;
    case 7:
      std::free(array);
      *claimedArray = nullptr;
      *claimedCount = Input().ConsumeIntegral<int16_t>();
      break;
    default:
      *claimedCount = static_cast<int16_t>(length);
      break;
  }
}

Lent& LentFrame(const QXTGF2005a* frame) {
  const auto found = lentFrames.find(frame);
  if (found == lentFrames.end()) Misuse("a frame not lent (freed, or never loaded) was handed to the host");
  return found->second;
}

// Resizes the entry array to length records, moving it as a host may: the
// records before at stay, count blank ones follow, then the rest.
void Reshape(QXTGF2005a* frame, Lent& lent, int32_t at, int32_t inserted, int32_t deleted) {
  const int32_t length = lent.entries + inserted - deleted;
  auto* moved = AllocateArray<QXENTRY>(static_cast<size_t>(length));
  if (length > 0 && moved == nullptr) Misuse("out of memory");
  for (int32_t i = 0; i < at; ++i) moved[i] = frame->entries[i];
  for (int32_t i = at; i < at + inserted; ++i) moved[i] = QXENTRY{};
  for (int32_t i = at + deleted; i < lent.entries; ++i) moved[i - deleted + inserted] = frame->entries[i];
  std::free(frame->entries);
  frame->entries = moved;
  frame->entryCount = static_cast<int16_t>(length);
  lent.entries = length;
}

// An edit of the entry array: refused, done, done with fewer records than
// asked, or reported done without doing anything.
int16_t EditEntries(QXTGF2005a* frame, int16_t index, int16_t count, bool insert) {
  Lent& lent = LentFrame(frame);
  const int choice = Input().ConsumeIntegralInRange(0, 3);
  if (choice == 0) return 0;
  if (choice == 3) return 1;
  if (index < 0 || count < 0 || index > lent.entries) return 0;
  const int32_t done = choice == 2 ? Input().ConsumeIntegralInRange<int32_t>(0, count) : count;
  if (insert) {
    if (lent.entries + done > INT16_MAX) return 0;
    Reshape(frame, lent, index, done, 0);
  } else {
    if (index + done > lent.entries) return 0;
    Reshape(frame, lent, index, 0, done);
  }
  return 1;
}

// Reads the record key as a host would: all eight bytes.
void ReadKey(const void* numbers) {
  if (numbers == nullptr) return;
  uint8_t key[8];
  std::memcpy(key, numbers, sizeof key);
  asm volatile("" : : "r"(key) : "memory");
}

// Reads the whole of a buffer the caller says holds size bytes.
void ReadBuffer(const void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  const auto* bytes = static_cast<const volatile uint8_t*>(buffer);
  uint8_t sum = 0;
  for (int32_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  asm volatile("" : : "r"(sum));
}

// Writes up to capacity bytes of the input into the buffer; how many.
int32_t FillBuffer(void* buffer, int32_t capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const std::vector<uint8_t> bytes =
      Input().ConsumeBytes<uint8_t>(Input().ConsumeIntegralInRange<size_t>(0, static_cast<size_t>(capacity)));
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}

void FreeFrame(QXTGF2005a* frame) {
  std::free(frame->entries);
  std::free(frame->tuplets);
  delete frame;
}

}  // namespace

namespace fuzz_host {

void Begin(FuzzedDataProvider* provider) { input = provider; }

void End() {
  const bool leaked = !lentFrames.empty();
  for (auto& [frame, lent] : lentFrames) FreeFrame(const_cast<QXTGF2005a*>(frame));
  lentFrames.clear();
  document.clear();
  nextEntryNumber = 1;
  input = nullptr;
  if (leaked) Misuse("a frame lent was never given back");
}

int32_t LiveFrames() { return static_cast<int32_t>(lentFrames.size()); }

}  // namespace fuzz_host

int16_t MX_GetMaxLayers(uint32_t) { return Input().ConsumeIntegralInRange<int16_t>(-1, 24); }

int16_t MX_GetShowLayer(int16_t, uint32_t) { return Input().ConsumeBool() ? 0 : 1; }

int16_t MX_InstToSlot(int16_t staff, uint16_t, uint32_t) { return staff; }

int16_t MX_AlertMessage(HWND, uint16_t, const char* caption, const char* text, uint32_t) {
  if (caption != nullptr) (void)std::strlen(caption);
  if (text != nullptr) (void)std::strlen(text);
  return 1;
}

// A font's name in the 256-byte buffer the caller lends: any bytes, at
// times filling it without a terminating zero.
int16_t MX_FontNumToName(int16_t, char* name, uint32_t) {
  if (name != nullptr) {
    const std::vector<uint8_t> bytes = Input().ConsumeBytes<uint8_t>(Input().ConsumeIntegralInRange<size_t>(0, 256));
    if (!bytes.empty()) std::memcpy(name, bytes.data(), bytes.size());
  }
  return Input().ConsumeBool() ? 1 : 0;
}

QXTGF2005a* MX_LoadTGF(uint16_t first, int16_t slot, int16_t measure, int16_t layer, int16_t, uint32_t) {
  if (Input().ConsumeIntegralInRange(0, 7) == 0) return nullptr;
  auto* frame = new QXTGF2005a{};
  frame->firstLoadId = first;
  frame->staff = slot;
  frame->measure = measure;
  frame->layer = layer;

  Lent lent;
  lent.place = {slot, measure, layer};
  const auto stored = document.find(lent.place);
  if (stored != document.end() && Input().ConsumeBool()) {
    // What was saved there, as a reload after a save gives it.
    lent.entries = static_cast<int32_t>(stored->second.entries.size());
    lent.tuplets = static_cast<int32_t>(stored->second.tuplets.size());
    frame->entries = AllocateArray<QXENTRY>(stored->second.entries.size());
    std::copy(stored->second.entries.begin(), stored->second.entries.end(), frame->entries);
    frame->tuplets = AllocateArray<QXTUPLET>(stored->second.tuplets.size());
    std::copy(stored->second.tuplets.begin(), stored->second.tuplets.end(), frame->tuplets);
    frame->entryCount = static_cast<int16_t>(lent.entries);
    frame->tupletCount = static_cast<int16_t>(lent.tuplets);
  } else {
    lent.entries = Input().ConsumeIntegralInRange(0, 24);
    frame->entries = AllocateArray<QXENTRY>(static_cast<size_t>(lent.entries));
    for (int32_t i = 0; i < lent.entries; ++i) frame->entries[i] = RecordFromInput<QXENTRY>();
    lent.tuplets = Input().ConsumeIntegralInRange(0, 6);
    frame->tuplets = AllocateArray<QXTUPLET>(static_cast<size_t>(lent.tuplets));
    for (int32_t i = 0; i < lent.tuplets; ++i) {
      QXTUPLET tuplet = RecordFromInput<QXTUPLET>();
      // The owning entry: as the bytes say, before the array, just past it,
      // far past it, or one of the entries.
      switch (Input().ConsumeIntegralInRange(0, 4)) {
        case 1:
          tuplet.entryIndex = Input().ConsumeIntegralInRange<int16_t>(INT16_MIN, -1);
          break;
        case 2:
          tuplet.entryIndex = static_cast<int16_t>(lent.entries);
          break;
        case 3:
          tuplet.entryIndex = Input().ConsumeIntegralInRange<int16_t>(static_cast<int16_t>(lent.entries), INT16_MAX);
          break;
        case 4:
          if (lent.entries > 0) tuplet.entryIndex = static_cast<int16_t>(tuplet.entryIndex % lent.entries);
          break;
        default:
          break;
      }
      frame->tuplets[i] = tuplet;
    }
  }
  QXENTRY* entries = nullptr;
  int16_t entryCount = 0;
  ClaimCount(frame->entries, lent.entries, &entries, &entryCount);
  frame->entries = entries;
  frame->entryCount = entryCount;
  if (entries == nullptr) lent.entries = 0;
  QXTUPLET* tuplets = nullptr;
  int16_t tupletCount = 0;
  ClaimCount(frame->tuplets, lent.tuplets, &tuplets, &tupletCount);
  frame->tuplets = tuplets;
  frame->tupletCount = tupletCount;
  if (tuplets == nullptr) lent.tuplets = 0;
  lentFrames.emplace(frame, lent);
  return frame;
}

int32_t MX_FreeTGF(QXTGF2005a* frame, uint32_t) {
  const auto found = lentFrames.find(frame);
  if (found == lentFrames.end()) Misuse("a frame freed twice, or never lent, was freed");
  lentFrames.erase(found);
  FreeFrame(frame);
  return 1;
}

int16_t MX_SaveTGF(QXTGF2005a* frame, uint32_t) {
  Lent& lent = LentFrame(frame);
  if (Input().ConsumeIntegralInRange(0, 3) == 0) return 0;
  Stored& stored = document[lent.place];
  stored.entries.assign(frame->entries, frame->entries + lent.entries);
  for (int32_t i = 0; i < lent.entries; ++i) {
    if (frame->entries[i].entryNumber == 0) frame->entries[i].entryNumber = nextEntryNumber++;
    stored.entries[static_cast<size_t>(i)].entryNumber = frame->entries[i].entryNumber;
  }
  stored.tuplets.assign(frame->tuplets, frame->tuplets + lent.tuplets);
  return 1;
}

int16_t MX_InsertQXENTRY(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t) {
  return EditEntries(frame, index, count, true);
}

int16_t MX_DeleteQXENTRY(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t) {
  return EditEntries(frame, index, count, false);
}

int32_t MX_ReduceEntries(QXTGF2005a* frame, uint32_t) {
  LentFrame(frame);
  return Input().ConsumeBool() ? 1 : 0;
}

int32_t MX_GetTGFDuration(QXTGF2005a* frame, uint32_t) {
  LentFrame(frame);
  return Input().ConsumeIntegral<int32_t>();
}

int16_t MX_LoadQData(uint32_t, void* numbers, void* buffer, int32_t* size, uint32_t) {
  ReadKey(numbers);
  if (size == nullptr) return Input().ConsumeBool() ? 1 : 0;
  const int32_t written = FillBuffer(buffer, *size);
  // The count the host reports: the caller's, what it wrote, or any size a
  // record may have.
  switch (Input().ConsumeIntegralInRange(0, 2)) {
    case 1:
      *size = buffer != nullptr ? written : Input().ConsumeIntegralInRange<int32_t>(-8, 512);
      break;
    case 2:
      *size = Input().ConsumeIntegral<int32_t>();
      break;
    default:
      break;
  }
  return Input().ConsumeBool() ? 1 : 0;
}

int16_t MX_SaveQData(uint32_t, void* numbers, void* buffer, int32_t size, uint32_t) {
  ReadKey(numbers);
  ReadBuffer(buffer, size);
  return Input().ConsumeBool() ? 1 : 0;
}

int16_t MX_CreateQData(uint32_t, void* numbers, void* buffer, int32_t size, uint32_t) {
  ReadKey(numbers);
  ReadBuffer(buffer, size);
  return Input().ConsumeBool() ? 1 : 0;
}

int16_t MX_DeleteQData(uint32_t, void* numbers, uint32_t) {
  ReadKey(numbers);
  return Input().ConsumeBool() ? 1 : 0;
}

// A step to the neighbouring record: the key is rewritten with its number,
// and the buffer receives up to size bytes of it.
static int16_t Step(void* numbers, void* buffer, int32_t size) {
  ReadKey(numbers);
  if (numbers != nullptr) {
    const std::vector<uint8_t> key = Input().ConsumeBytes<uint8_t>(8);
    if (!key.empty()) std::memcpy(numbers, key.data(), key.size());
  }
  FillBuffer(buffer, size);
  return Input().ConsumeBool() ? 1 : 0;
}

int16_t MX_PreviousQData(uint32_t, void* numbers, void* buffer, int32_t size, uint32_t) {
  return Step(numbers, buffer, size);
}

int16_t MX_NextQData(uint32_t, void* numbers, void* buffer, int32_t size, uint32_t) {
  return Step(numbers, buffer, size);
}
