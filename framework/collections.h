// Collections and iteration: the framework's one owning container, the
// handler through which collections and browsers are walked, the data
// collections that hold a clone of every host record of a kind, and the
// browsers that walk host records or the cells of a region without keeping
// them. The concrete ones live with their element's family.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/base.h"

class MCMusicRegion;

// The callbacks of an iteration. Derive from it and override what the walk
// needs; the defaults visit everything, match nothing and rank all elements
// equal. The items handed over belong to the collection or browser: a
// handler must not destroy them.
class MCIteratorHandler {
 public:
  virtual ~MCIteratorHandler() = default;

  // For each element of ForEach, ToEndFrom and the browsers; false stops.
  virtual bool OnElement(__MCBase* item);
  // For each element of ForEachIndex, with its index; false stops.
  virtual bool OnElementAt(__MCBase* item, int32_t index);
  // The test of FindFirst: true ends the search with this element.
  virtual bool MatchesElement(__MCBase* item);
  // For Sort: greater than 0 when a belongs after b.
  virtual int32_t CompareElements(__MCBase* a, __MCBase* b);
  // Record browsers: before anything is loaded (false: do nothing at all),
  // after the first record loaded (false: skip the element loop), at the end
  // of the walk (also when nothing loaded, and when FindFirst matched
  // nothing), and when the element loop has run (or FindFirst matched).
  virtual bool OnBrowseStart();
  virtual bool OnFirstLoaded();
  virtual void OnBrowseEnd();
  virtual void OnLoopDone();

  // Set by a handler whose OnElement changed what it was given, so that the
  // walk saves it afterwards (the note-entry browser saves the cell's frames).
  bool GetSaveFlag() const { return saveFlag_; }
  void SetSaveFlag(bool save) { saveFlag_ = save; }

 private:
  bool saveFlag_ = false;
};

// What collections and browsers have in common.
class __MCIteratorBase : public __MCBase {
 public:
  const char* ClassName() const override { return "__MCIteratorBase"; }
  // The number of elements for which the handler answered true.
  virtual int32_t ForEach(MCIteratorHandler* handler) = 0;
  // The first element the handler matches, or null.
  virtual __MCBase* FindFirst(MCIteratorHandler* handler) = 0;
};

// An ordered, growable array of framework objects, which it owns. Slots may
// hold null; every iteration skips them. The array grows by ten slots at a
// time and never shrinks.
class __MCCollection : public __MCIteratorBase {
 public:
  __MCCollection() = default;
  __MCCollection(const __MCCollection&) = delete;
  __MCCollection& operator=(const __MCCollection&) = delete;
  // Destroys every element.
  ~__MCCollection() override;

  const char* ClassName() const override { return "__MCCollection"; }
  // Elements added during the walk are visited; removals shorten it. The
  // index advances after every call, so the element that moves into the
  // place of a removed one is not visited.
  int32_t ForEach(MCIteratorHandler* handler) override;
  // Still owned by the collection.
  __MCBase* FindFirst(MCIteratorHandler* handler) override;
  // As ForEach, calling OnElementAt with each element's index.
  virtual int32_t ForEachIndex(MCIteratorHandler* handler);

  int32_t GetCount() const { return count_; }
  // Null when the index is outside 0..count-1.
  __MCBase* GetItemAt(int32_t index) const;
  bool ElementExists(const __MCBase* item) const { return GetIndexOf(item) >= 0; }
  // The first index holding that very object; -1 when none.
  int32_t GetIndexOf(const __MCBase* item) const;

  // The collection takes ownership.
  void Add(__MCBase* item);
  // Appends when index is at or past the end; a negative index inserts at
  // the front.
  void InsertItemAt(__MCBase* item, int32_t index);
  // Detaches the element: the caller owns it now. False when index is
  // outside 0..count-1.
  bool DeleteItemAt(int32_t index);

  // As ForEach, from the start index; 0 when start is at or past the end.
  int32_t ToEndFrom(int32_t start, MCIteratorHandler* handler);
  // An exchange sort in place; not stable.
  void Sort(MCIteratorHandler* handler);

  int32_t GetCapacity() const { return capacity_; }

 protected:
  // Room for extra more elements.
  void _RequireElement(int32_t extra);
  // Destroys elements 0..count-1 and empties their slots; the count is left
  // for the caller to reset.
  void _FreeElements();
  void _SetCount(int32_t count) { count_ = count; }
  // Destroys every element and empties the collection, keeping its array.
  void _Empty();

 private:
  enum class Callback { OnElement, OnElementAt };
  int32_t Visit(int32_t start, MCIteratorHandler* handler, Callback callback);

  int32_t count_ = 0;
  int32_t capacity_ = 0;
  std::unique_ptr<__MCBase*[]> elements_;
};

// A collection of clones of host records of one kind, made by CreateElement.
// Reloading destroys the elements it held (keeping the element array).
class __MCCollectionData : public __MCCollection {
 public:
  const char* ClassName() const override { return "__MCCollectionData"; }
  // A new, empty object of the element class built with version; the caller
  // owns it.
  virtual __MCBaseData* CreateElement(uint32_t version) = 0;
  // Replaces the content by clones of every record of the element kind, from
  // its LoadFirst on as LoadNext steps; empty when the first does not load.
  virtual void LoadAll(uint32_t version);

  // 0 for none; copied into every element the collection creates.
  uint32_t GetCustomTag() const { return customTag_; }
  void SetCustomTag(uint32_t tag) { customTag_ = tag; }

 protected:
  // Takes a working object made by CreateElement into a unique owner and
  // gives it the collection's custom tag. Null stays null.
  template <class Element>
  std::unique_ptr<Element> _AdoptWorking(Element* working) const {
    if (working != nullptr) working->SetCustomTag(customTag_);
    return std::unique_ptr<Element>(working);
  }
  // Adds a clone of every record the working object reaches from its
  // LoadFirst on as LoadNext steps.
  void _AddClonesFromFirst(__MCBaseData& working);

 private:
  uint32_t customTag_ = 0;
};

// A data collection of the incis of one item.
class __MCCollectionInciOther : public __MCCollectionData {
 public:
  const char* ClassName() const override { return "__MCCollectionInciOther"; }
  __MCInciOther* CreateElement(uint32_t version) override = 0;
  // Replaces the content by clones of the item's records at inci 0, 1, 2,
  // ... up to the first that does not load, 32767 at most; empty when inci 0
  // does not.
  virtual void LoadAllForItem(uint16_t item, uint32_t version);
};

// The details of one kind of a note entry, which is connected and not owned:
// whoever connects it keeps it alive while the collection loads or destroys
// details. The clones held have no connected entry.
class __MCCollectionEntryDetail : public __MCCollectionData {
 public:
  const char* ClassName() const override { return "__MCCollectionEntryDetail"; }
  __MCEntryDetail* CreateElement(uint32_t version) override = 0;
  // Replaces the content by clones of the connected entry's details, inci 0
  // on. Without a connected entry, or with one that has no record or no
  // entry number yet, nothing is asked and the content stays as it was.
  void LoadAll(uint32_t version) override;
  // LoadAll, then whether the host holds no record at the inci after the
  // last one loaded: false when a load was refused part-way (the host
  // answers a refusal like a missing record) and the content lacks some of
  // the entry's details. True without a usable connected entry.
  bool LoadAllChecked(uint32_t version);
  // Deletes the host record of the element at index and destroys the element;
  // every element with a higher inci takes the inci below, in the host too
  // (saved there, the last one's old record deleted), so that the incis stay
  // without a gap for every reader. True while elements remain; false, with
  // nothing done, when index names no entry detail; false, with the element
  // kept, when the host refuses a save or the deletion (the elements moved
  // before the refusal keep their new incis).
  bool DestroyItemAt(int32_t index);

  MCNoteEntry* GetConnectedEntry() const { return connectedEntry_; }
  void SetConnectedEntry(MCNoteEntry* entry) { connectedEntry_ = entry; }

 private:
  MCNoteEntry* connectedEntry_ = nullptr;
};

// The browsers: short-lived objects without state of their own that walk host
// records, or the cells of a region, and hand each to a handler. They declare
// no destructor: __MCBase's virtual one serves.
class __MCBrowserBase : public __MCIteratorBase {
 public:
  const char* ClassName() const override { return "__MCBrowserBase"; }
};

// Walks the records of one kind with a single working object, from its
// LoadFirst on as LoadNext steps. The handler's browse hooks frame the walk:
// OnBrowseStart before anything is made or loaded, OnFirstLoaded once the
// first record loaded, then the elements, OnLoopDone after them, OnBrowseEnd
// last (see ForEach and FindFirst for when each is skipped).
class __MCBrowserBaseData : public __MCBrowserBase {
 public:
  const char* ClassName() const override { return "__MCBrowserBaseData"; }
  // The number of records for which OnElement answered true. OnLoopDone only
  // when the element loop ran; OnBrowseEnd whenever OnBrowseStart agreed.
  // The working object handed to OnElement is valid for that call only.
  int32_t ForEach(MCIteratorHandler* handler) override;
  // The working object on the first record MatchesElement accepts, after
  // OnLoopDone and without OnBrowseEnd; the caller owns it. Null, after
  // OnBrowseEnd, when nothing matched.
  __MCBaseData* FindFirst(MCIteratorHandler* handler) override;
  // A new working object of the browsed kind; the caller owns it.
  virtual __MCBaseData* CreateAnObject() = 0;
};

// Browses records named by an item number.
class __MCBrowserNoInciOther : public __MCBrowserBaseData {
 public:
  const char* ClassName() const override { return "__MCBrowserNoInciOther"; }
  __MCNoInciOther* CreateAnObject() override = 0;

  // A new working object loaded with item, which the caller owns; null when
  // the item does not load.
  __MCNoInciOther* LoadAnElement(uint16_t item);
  // OnElement for item and every record after it, without the browse hooks;
  // the number of true answers, 0 when item does not load.
  int32_t ToEndFrom(uint16_t item, MCIteratorHandler* handler);
  // The records from item 0 on: 0 when the host has no item 0, although
  // LoadFirst starts at item 1.
  int32_t GetCount();
};

// Walks the cells of a region, measure by measure and within a measure by
// ascending staff number, from the staff of the region's first slot to that
// of its last: staff numbers, not slots, so staves between them that sit in
// other slots are visited too.
class __MCBrowserRegionBase : public __MCBrowserBase {
 public:
  // The whole document's cells; when the host cannot give the document's
  // region the walk is that of an empty region.
  int32_t ForEach(MCIteratorHandler* handler) override;
  // Hands what one cell holds within region to handler; false ends the walk.
  // The cell is valid for the call only.
  virtual bool RegionIterateCellHandler(MCCell* cell, MCIteratorHandler* handler, MCMusicRegion* region) = 0;

  // The number of cells for which RegionIterateCellHandler answered true,
  // stopping at the first false. The region is read as the walk goes, so a
  // cell handler that changes the region's last measure, or the slots' staves,
  // changes the rest of the walk. An empty region walks measure 0.
  int32_t ForEachInRegion(MCIteratorHandler* handler, MCMusicRegion* region);
};
