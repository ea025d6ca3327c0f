/*
 * The handler's default callbacks, and the owning pointer array behind __MCCollection, whose first
 * count_ slots are in use. Every insertion first calls _RequireElement to make room. Visit serves
 * ForEach, ForEachIndex and ToEndFrom and re-reads the count after each callback, so handlers may
 * add or remove elements. The destructor and _Empty delete the elements, while DeleteItemAt only
 * detaches one.
 */
#include "framework/collections.h"

#include <algorithm>
#include <utility>

bool MCIteratorHandler::OnElement(__MCBase*) { return true; }
bool MCIteratorHandler::OnElementAt(__MCBase*, int32_t) { return true; }
bool MCIteratorHandler::MatchesElement(__MCBase*) { return false; }
int32_t MCIteratorHandler::CompareElements(__MCBase*, __MCBase*) { return 0; }
bool MCIteratorHandler::OnBrowseStart() { return true; }
bool MCIteratorHandler::OnFirstLoaded() { return true; }
void MCIteratorHandler::OnBrowseEnd() {}
void MCIteratorHandler::OnLoopDone() {}

__MCCollection::~__MCCollection() {
  _FreeElements();
  // _FreeElements leaves the count for its caller, so it is cleared here.
  count_ = 0;
}

__MCBase* __MCCollection::GetItemAt(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  return elements_[static_cast<size_t>(index)];
}

int32_t __MCCollection::GetIndexOf(const __MCBase* item) const {
  for (int32_t index = 0; index < count_; ++index) {
    if (elements_[static_cast<size_t>(index)] == item) return index;
  }
  return -1;
}

void __MCCollection::_RequireElement(int32_t extra) {
  // A zero or negative request never reallocates.
  if (extra <= 0) return;
  const int32_t needed = count_ + extra;
  if (capacity_ >= needed) return;
  // The largest multiple of ten not above what is needed, plus ten.
  const int32_t capacity = (needed + 10) / 10 * 10;
  // Needing 11 gives 20 slots, and needing 10 gives 20 as well, so growth always leaves at least
  // one spare slot.
  auto elements = std::make_unique<__MCBase*[]>(static_cast<size_t>(capacity));
  // Only the used slots are copied; make_unique value-initializes the rest to null.
  if (count_ > 0) std::copy_n(elements_.get(), count_, elements.get());
  elements_ = std::move(elements);
  capacity_ = capacity;
}

void __MCCollection::Add(__MCBase* item) {
  _RequireElement(1);
  elements_[static_cast<size_t>(count_)] = item;
  ++count_;
}

void __MCCollection::InsertItemAt(__MCBase* item, int32_t index) {
  if (index >= count_) {
    Add(item);
    return;
  }
  index = std::max(index, 0);
  _RequireElement(1);
  __MCBase** slots = elements_.get();
  // Shifts slots index..count-1 up by one into the slot _RequireElement guaranteed.
  std::move_backward(slots + index, slots + count_, slots + count_ + 1);
  slots[index] = item;
  ++count_;
}

bool __MCCollection::DeleteItemAt(int32_t index) {
  if (index < 0 || index >= count_) return false;
  __MCBase** slots = elements_.get();
  std::move(slots + index + 1, slots + count_, slots + index);
  --count_;
  // The vacated last slot is cleared, so the array keeps no pointer to the element the caller now
  // owns.
  slots[count_] = nullptr;
  return true;
}

int32_t __MCCollection::Visit(int32_t start, MCIteratorHandler* handler, Callback callback) {
  if (handler == nullptr) return 0;
  int32_t visited = 0;
  int32_t limit = count_;
  for (int32_t index = start; index < limit; ++index) {
    __MCBase* item = GetItemAt(index);
    // A null slot is neither handed to the handler nor counted.
    if (item == nullptr) continue;
    const bool goOn = callback == Callback::OnElement ? handler->OnElement(item) : handler->OnElementAt(item, index);
    if (!goOn) break;
    ++visited;
    // With the limit re-read, an element appended by the handler is reached in this walk.
    limit = count_;
  }
  return visited;
}

int32_t __MCCollection::ForEach(MCIteratorHandler* handler) { return Visit(0, handler, Callback::OnElement); }

int32_t __MCCollection::ForEachIndex(MCIteratorHandler* handler) { return Visit(0, handler, Callback::OnElementAt); }

int32_t __MCCollection::ToEndFrom(int32_t start, MCIteratorHandler* handler) {
  // A negative start passes this test; GetItemAt gives null below 0, so those indices are skipped.
  if (start >= count_) return 0;
  return Visit(start, handler, Callback::OnElement);
}

__MCBase* __MCCollection::FindFirst(MCIteratorHandler* handler) {
  if (handler == nullptr) return nullptr;
  for (int32_t index = 0; index < count_; ++index) {
    __MCBase* item = GetItemAt(index);
    if (item != nullptr && handler->MatchesElement(item)) return item;
  }
  return nullptr;
}

void __MCCollection::Sort(MCIteratorHandler* handler) {
  if (handler == nullptr) return;
  int32_t n = count_;
  // Each slot i takes the smallest remaining element: with [3,1,2], i=0 swaps to [1,3,2], and i=1
  // swaps to [1,2,3].
  for (int32_t i = 0; i < n - 1; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      __MCBase* a = GetItemAt(i);
      __MCBase* b = GetItemAt(j);
      // A null slot keeps its place and is never compared.
      if (a == nullptr || b == nullptr) continue;
      if (handler->CompareElements(a, b) > 0)
        std::swap(elements_[static_cast<size_t>(i)], elements_[static_cast<size_t>(j)]);
      n = count_;
    }
  }
}

void __MCCollection::_Empty() {
  _FreeElements();
  _SetCount(0);
}

void __MCCollection::_FreeElements() {
  for (int32_t index = 0; index < count_; ++index) {
    delete elements_[static_cast<size_t>(index)];
    elements_[static_cast<size_t>(index)] = nullptr;
  }
}
