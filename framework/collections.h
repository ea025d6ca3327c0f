// Collections and iteration: the framework's one owning container, and the
// handler through which collections and browsers are walked.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/base.h"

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

 private:
  enum class Callback { OnElement, OnElementAt };
  int32_t Visit(int32_t start, MCIteratorHandler* handler, Callback callback);

  int32_t count_ = 0;
  int32_t capacity_ = 0;
  std::unique_ptr<__MCBase*[]> elements_;
};
