// The root of every framework class, the data-record protocol, and the record
// families: how each kind of host record is named by its key, which record
// comes first and how to step to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

class MCCell;
class MCNote;
class MCNoteEntry;

class __MCBase {
 public:
  virtual ~__MCBase() = default;

  // The object's class name, spelled exactly as the class.
  virtual const char* ClassName() const { return "__MCBase"; }

  // Set (true) or clear (false) the bits of mask in a flag word of a host
  // record.
  static void Set16BitFlag(uint16_t* word, uint16_t mask, bool set);
  static void Set32BitFlag(uint32_t* word, uint32_t mask, bool set);
};

// One record of the host's score database: a private copy of its bytes (the
// data block) and what names it to the host, a tag, an 8-byte record key and
// the record-layout version sent with every request about it. Concrete
// classes supply tag, size and storage; loading, saving, stepping, cloning and
// deleting are the same for all of them and live here.
//
// The record key is a wire format: little-endian numbers at fixed byte
// offsets, read by the host on every request and rewritten by it when it steps
// or creates. It is only ever read and written byte by byte.
//
// Storage is fixed (a buffer embedded in the object, the default) or dynamic
// (an array of the host's size, owned by the object and released by
// ClearData, by the next load and with the object).
class __MCBaseData : public __MCBase {
 public:
  static constexpr size_t KeySize = 8;
  // The longest variable-length record taken from the host: far above any
  // text or definition a score holds.
  static constexpr int32_t MaxDynamicSize = 16 * 1024 * 1024;

  // Custom tag 0, no data block, loaded size 0, all key bytes 0.
  explicit __MCBaseData(uint32_t version);
  __MCBaseData(const __MCBaseData&) = delete;
  __MCBaseData& operator=(const __MCBaseData&) = delete;

  const char* ClassName() const override { return "__MCBaseData"; }
  // The tag the host files the record under.
  virtual uint32_t Tag() const = 0;
  // The record's byte count: a constant for fixed storage; for dynamic
  // storage, the host's answer for the record the key names now.
  virtual int32_t DataSize() = 0;
  // Makes the storage to load into the data block and returns it: the
  // embedded buffer, or a new owned array of DataSize() bytes.
  virtual uint8_t* Allocate() = 0;
  // Releases a dynamic array; fixed storage needs nothing.
  virtual void Deallocate() {}
  virtual bool IsDynamicSize() const { return false; }
  // A new, empty object of the same concrete class built with that version,
  // or null for a class that is not cloned. The caller owns the result.
  virtual __MCBaseData* CreateObject(uint32_t version) const = 0;
  // Takes the data of source, an object of the same class, into this fresh
  // object. This default serves dynamic storage: a new array holding the
  // source's loaded bytes, or nothing at all when the source holds none.
  virtual void CloneMemoryFrom(const __MCBaseData* source);
  ~__MCBaseData() override;
  // Writes the data block back under the current key: DataSize() bytes. False,
  // without asking the host, when nothing is loaded.
  virtual bool Save();
  // Loads the first record of this kind, in the family's sense.
  virtual bool LoadFirst() = 0;
  // Has the host move the key to the next record of the same tag and loads
  // that. False, with the object left exactly as it was, when there is none.
  virtual bool LoadNext();

  // Loads the record the key names. A dynamic block is released and a new
  // one allocated first. On failure the loaded size is 0 and the block keeps
  // whatever it held.
  bool LoadDataBlock();
  // Deletes the host record. The object keeps its bytes, loaded size and key,
  // and a family's SaveNew can write them to a new record.
  bool DeleteData();
  // Releases a dynamic array; afterwards there is no data block and the
  // loaded size is 0.
  void ClearData();
  // A new object of the same class with this one's version, key, custom tag
  // and data; null for a class that is not cloned. The caller owns it.
  __MCBaseData* CreateClone() const;
  // Takes version, key and custom tag of source, then its data through
  // CloneMemoryFrom.
  void CloneFrom(const __MCBaseData* source);

  // 0 for none. Only classes that say so report it from Tag().
  uint32_t GetCustomTag() const { return customTag_; }
  void SetCustomTag(uint32_t tag) { customTag_ = tag; }
  // Valid until the next load, ClearData, CloneMemoryFrom or the object's
  // destruction; null when the object has no block.
  uint8_t* GetDataBlock() { return dataBlock_; }
  const uint8_t* GetDataBlock() const { return dataBlock_; }
  // The byte count the host gave on the last successful load; 0 when none.
  int32_t GetLoadedSize() const { return loadedSize_; }
  uint32_t GetVersion() const { return version_; }
  // The 8 key bytes, valid as long as the object.
  const uint8_t* GetRecordKey() const { return recordKey_; }

 protected:
  // The little-endian numbers of the key at a byte offset.
  uint16_t GetKeyWord(size_t offset) const;
  void SetKeyWord(size_t offset, uint16_t value);
  uint32_t GetKeyLong(size_t offset) const;
  void SetKeyLong(size_t offset, uint32_t value);
  // The key block itself, for requests that let the host rewrite it.
  uint8_t* MutableKey() { return recordKey_; }

  uint32_t CustomTagOr(uint32_t defaultTag) const { return customTag_ != 0 ? customTag_ : defaultTag; }
  void SetLoadedSize(int32_t size) { loadedSize_ = size; }
  // How many bytes the data block holds; 0 without one.
  int32_t GetBlockCapacity() const { return blockCapacity_; }

  // Fixed storage: the embedded buffer of size bytes becomes the data block.
  // Returns buffer.
  uint8_t* UseEmbeddedBuffer(uint8_t* buffer, int32_t size);
  // Dynamic storage: a new zeroed array of size bytes, owned by the object,
  // becomes the data block, replacing (and releasing) an earlier one. A size
  // above MaxDynamicSize, or one the memory cannot hold, leaves no block and
  // answers null: the host's size is not to be trusted that far.
  uint8_t* AllocateDynamicBlock(int32_t size);
  void ReleaseDynamicBlock();
  // The host's byte count of the record the key names; 0 when it has none.
  int32_t QueryHostSize();

  // Has the host create a record from the data block under key, which it
  // rewrites with the new record's numbers.
  bool CreateRecord(uint8_t* key, uint32_t version);
  // Has the host overwrite the record under key with the data block.
  bool SaveRecord(uint8_t* key, uint32_t version);
  // Loads the record at the next inci (the 16-bit number at inciOffset); when
  // that fails the key names the last inci that loaded again. False, with
  // nothing asked or changed, at the highest inci, 32767.
  bool LoadNextInci(size_t inciOffset);

 private:
  using RecordWrite = int16_t (*)(uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver);
  bool WriteBlock(RecordWrite write, uint8_t* key, uint32_t version);

  uint32_t customTag_ = 0;
  uint8_t* dataBlock_ = nullptr;
  int32_t loadedSize_ = 0;
  uint32_t version_;
  uint8_t recordKey_[KeySize] = {};
  // Our own bookkeeping, never sent: how many bytes the data block can hold,
  // so that no request reads or writes past it (a dynamic record's host size
  // can change after its block was allocated), and the array behind a
  // dynamic block.
  int32_t blockCapacity_ = 0;
  std::unique_ptr<uint8_t[]> dynamicBlock_;
};

// The records the host names by an item number.
class __MCOther : public __MCBaseData {
 public:
  using __MCBaseData::__MCBaseData;
  const char* ClassName() const override { return "__MCOther"; }

 protected:
  // Key bytes 0-1: the item number; 2-3: the inci.
  static constexpr size_t ItemOffset = 0;
  static constexpr size_t InciOffset = 2;
};

// Other records with one record per item: the inci is always 0.
class __MCNoInciOther : public __MCOther {
 public:
  using __MCOther::__MCOther;
  const char* ClassName() const override { return "__MCNoInciOther"; }
  // Item numbers of this family start at 1.
  bool LoadFirst() override { return Load(1); }

  virtual bool Load(uint16_t item);
  virtual bool SaveAs(uint16_t item);
  // Creates a new record from the loaded data and leaves the host's new item
  // number in the key. False, without asking the host, when nothing is loaded.
  virtual bool SaveNew();
  virtual uint16_t GetItemNo() const { return GetKeyWord(ItemOffset); }
};

// Other records with several incis per item, loaded by item and inci.
class __MCInciOther : public __MCOther {
 public:
  using __MCOther::__MCOther;
  // They are never stepped to from a first record.
  bool LoadFirst() override { return false; }

  virtual bool Load(uint16_t item, int16_t inci);

  uint16_t GetItemNo() const { return GetKeyWord(ItemOffset); }
  int16_t GetInci() const { return static_cast<int16_t>(GetKeyWord(InciOffset)); }
};

// The detail records of one note entry, keyed by its entry number and an
// inci. The connected entry is not owned: whoever connects it keeps it alive
// while the detail is used.
class __MCEntryDetail : public __MCBaseData {
 public:
  // The entry flag of details without a flag of their own.
  static constexpr uint32_t NoteDetailsFlag = 0x00400000;
  // The longest record of the kinds that are scanned a record at a time: the
  // scans load into a buffer of this size.
  static constexpr int32_t ScanBufferSize = 208;

  using __MCBaseData::__MCBaseData;
  // Inci 0 of the connected entry's number (0 for an entry without record);
  // false, without asking the host, when no entry is connected.
  bool LoadFirst() override;
  // Inci + 1; when that does not load, the key names the last inci again.
  bool LoadNext() override;
  // Marks (or unmarks) the entry as carrying details of this kind.
  virtual void _SetEntryFlag(MCNoteEntry* entry, bool set);

  bool Load(int32_t entryNumber, int16_t inci);
  // False, without asking the host, for entry number 0: it belongs to no
  // entry.
  bool SaveAs(int32_t entryNumber, int16_t inci);
  // Creates a new detail of the connected entry under this object's entry
  // number, at the inci the host chooses; on success the key takes that inci
  // and the entry's flag is set. False without a connected entry or with
  // entry number 0 (no host call), and with key and flag unchanged when the
  // host refuses.
  bool SaveNew();
  // Whether the note's entry has a record of this kind at inci 0; the higher
  // incis are not looked at. This object is left as it was.
  bool _HasAnyMod(MCNote* note);

  MCNoteEntry* GetConnectedEntry() const { return connectedEntry_; }
  void SetConnectedEntry(MCNoteEntry* entry) { connectedEntry_ = entry; }
  int32_t GetEntryNumber() const { return static_cast<int32_t>(GetKeyLong(EntryNumberOffset)); }
  void SetEntryNumber(int32_t entryNumber) { SetKeyLong(EntryNumberOffset, static_cast<uint32_t>(entryNumber)); }
  int16_t GetInci() const { return static_cast<int16_t>(GetKeyWord(InciOffset)); }
  void SetInci(int16_t inci) { SetKeyWord(InciOffset, static_cast<uint16_t>(inci)); }

  // The key of an entry's detail: entry number and inci, bytes 6-7 zero. For
  // requests that must leave an object's own key as it was, and for details
  // stored without an object (tuplet definitions).
  static void _MakeDetailKey(int32_t entryNumber, int16_t inci, uint8_t (&key)[KeySize]);

 protected:
  // Sets or clears mask in the entry record's entryFlags; nothing for an
  // entry without record.
  static void SetEntryFlagBits(MCNoteEntry* entry, uint32_t mask, bool set);
  // Loads the record of this kind at entry number and inci into buffer, at
  // most size bytes (no more than ScanBufferSize); whether the host has it.
  // This object's key and data block are not touched.
  bool _LoadIntoScanBuffer(int32_t entryNumber, int16_t inci, int32_t size, uint8_t (&buffer)[ScanBufferSize]);

 private:
  // Key bytes 0-3: the entry number; 4-5: the inci.
  static constexpr size_t EntryNumberOffset = 0;
  static constexpr size_t InciOffset = 4;

  MCNoteEntry* connectedEntry_ = nullptr;
};

// The detail records of one cell (a measure of a staff), keyed by staff,
// measure and inci. The connected cell is not owned: whoever connects it keeps
// it alive while the detail is used.
class __MCCellDetail : public __MCBaseData {
 public:
  using __MCBaseData::__MCBaseData;
  const char* ClassName() const override { return "__MCCellDetail"; }
  // Inci 0 of the connected cell; false, without asking the host, when no
  // cell is connected.
  bool LoadFirst() override;
  // Inci + 1; when that does not load, the key names the last inci again.
  bool LoadNext() override { return LoadNextInci(InciOffset); }

  const MCCell* GetConnectedCell() const { return connectedCell_; }
  void SetConnectedCell(const MCCell* cell) { connectedCell_ = cell; }
  int16_t GetInci() const { return static_cast<int16_t>(GetKeyWord(InciOffset)); }

 private:
  // Key bytes 0-1: the staff; 2-3: the measure; 4-5: the inci.
  static constexpr size_t StaffOffset = 0;
  static constexpr size_t MeasureOffset = 2;
  static constexpr size_t InciOffset = 4;

  const MCCell* connectedCell_ = nullptr;
};

// Document-wide records named by one number in key bytes 0-1.
class __MCGlobals : public __MCBaseData {
 public:
  using __MCBaseData::__MCBaseData;
  const char* ClassName() const override { return "__MCGlobals"; }
  bool LoadFirst() override { return Load(0); }

  bool Load(int16_t number);
};

// Preference records named by one number in key bytes 0-1 (the record
// thunks assemble them from the host's option records).
class __MCPrefsBase : public __MCBaseData {
 public:
  using __MCBaseData::__MCBaseData;
  bool LoadFirst() override { return Load(1); }

  virtual bool Load(int16_t number);
};

// The storage of a fixed-size record class, shared by all of them: an
// embedded, zeroed buffer of Size bytes, which is the data block whenever the
// object has one, and the default tag. Derived is the concrete class (built
// from a version), Family its record family.
template <class Derived, class Family, uint32_t TagValue, int32_t Size>
class FixedSizeRecord : public Family {
 public:
  static constexpr uint32_t DefaultTag = TagValue;
  static constexpr int32_t RecordSize = Size;

  uint32_t Tag() const override { return DefaultTag; }
  int32_t DataSize() override { return Size; }
  uint8_t* Allocate() override { return UseBuffer(); }
  // The caller owns the result.
  __MCBaseData* CreateObject(uint32_t version) const override { return new Derived(version); }
  // Copies the source's buffer whether or not it was ever loaded; the copy
  // then counts as loaded with Size bytes. A source of another storage class
  // is ignored.
  void CloneMemoryFrom(const __MCBaseData* source) override {
    const auto* from = dynamic_cast<const FixedSizeRecord*>(source);
    if (from == nullptr) return;
    std::memcpy(buffer_, from->buffer_, sizeof buffer_);
    UseBuffer();
    this->SetLoadedSize(Size);
  }

 protected:
  explicit FixedSizeRecord(uint32_t version) : Family(version) {}
  // Makes the buffer the data block (for classes whose objects have it from
  // the start).
  uint8_t* UseBuffer() { return this->UseEmbeddedBuffer(buffer_, Size); }

 private:
  uint8_t buffer_[static_cast<size_t>(Size)] = {};
};

// The storage of a dynamic-size record class: an array of the size the host
// gives for the addressed record, asked anew for every allocation.
template <class Family>
class DynamicSizeRecord : public Family {
 public:
  int32_t DataSize() override { return this->QueryHostSize(); }
  uint8_t* Allocate() override { return this->AllocateDynamicBlock(DataSize()); }
  void Deallocate() override { this->ReleaseDynamicBlock(); }
  bool IsDynamicSize() const override { return true; }

 protected:
  explicit DynamicSizeRecord(uint32_t version) : Family(version) {}
};
