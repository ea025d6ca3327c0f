// The owning collection and its iterations.
#include "framework/collections.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// An element that knows its value and whether it is still alive.
class Number : public __MCBase {
 public:
  // Construction and destruction keep alive balanced, so TearDown can tell a leaked or doubly
  // destroyed element.
  explicit Number(int value) : value_(value) { ++alive; }
  ~Number() override { --alive; }
  int value() const { return value_; }

  static inline int alive = 0;

 private:
  int value_;
};

// Assumes every non-null item is a Number; only Numbers are ever added in these tests.
int ValueOf(const __MCBase* item) { return static_cast<const Number*>(item)->value(); }

class Numbers : public __MCCollection {
 public:
  explicit Numbers(std::vector<int> values = {}) {
    // Elements are handed to the collection; no test deletes them itself except after detaching,
    // so the collection's own teardown must destroy them for alive to reach zero.
    for (int value : values) Add(new Number(value));
  }
  std::vector<int> values() const {
    std::vector<int> result;
    // -1 stands for a null slot, so tests can see where gaps stay.
    for (int32_t i = 0; i < GetCount(); ++i) result.push_back(GetItemAt(i) ? ValueOf(GetItemAt(i)) : -1);
    return result;
  }
  using __MCCollection::_FreeElements;
  using __MCCollection::_SetCount;
};

// A handler made of lambdas, recording what it was shown.
class Recorder : public MCIteratorHandler {
 public:
  // The defaults continue every walk, match nothing and call every pair equal; each test overrides
  // only the answer it probes.
  std::function<bool(__MCBase*)> onElement = [](__MCBase*) { return true; };
  std::function<bool(__MCBase*)> matches = [](__MCBase*) { return false; };
  std::function<int32_t(__MCBase*, __MCBase*)> compare = [](__MCBase*, __MCBase*) { return 0; };
  std::vector<int> seen;
  std::vector<int32_t> indices;
  int comparisons = 0;

  bool OnElement(__MCBase* item) override {
    seen.push_back(ValueOf(item));
    return onElement(item);
  }
  bool OnElementAt(__MCBase* item, int32_t index) override {
    seen.push_back(ValueOf(item));
    indices.push_back(index);
    return true;
  }
  bool MatchesElement(__MCBase* item) override {
    seen.push_back(ValueOf(item));
    return matches(item);
  }
  int32_t CompareElements(__MCBase* a, __MCBase* b) override {
    ++comparisons;
    return compare(a, b);
  }
};

class CollectionTest : public ::testing::Test {
 protected:
  // Runs after every test, including those that detach or free elements by hand.
  void TearDown() override { EXPECT_EQ(Number::alive, 0) << "every element is destroyed exactly once"; }
};

TEST_F(CollectionTest, GrowsByTenSlotsKeepingTheOrder) {
  struct Case {
    int adds;
    int32_t capacity;
  };
  // Capacity grows in steps of ten and only when full. 0 adds leave capacity 0, 10 fit in 10, and
  // the 11th raises it to 20.
  for (Case c : {Case{0, 0}, Case{1, 10}, Case{10, 10}, Case{11, 20}, Case{20, 20}, Case{21, 30}}) {
    Numbers numbers;
    std::vector<int> expected;
    for (int i = 0; i < c.adds; ++i) {
      numbers.Add(new Number(i));
      expected.push_back(i);
    }
    EXPECT_EQ(numbers.GetCapacity(), c.capacity) << c.adds << " elements";
    EXPECT_EQ(numbers.values(), expected);
  }
}

TEST_F(CollectionTest, IndexAccessIsBoundedAndByIdentity) {
  Numbers numbers({10, 20, 30});
  EXPECT_EQ(numbers.GetItemAt(-1), nullptr);
  EXPECT_EQ(numbers.GetItemAt(3), nullptr);
  EXPECT_EQ(ValueOf(numbers.GetItemAt(2)), 30);
  // Same value as the element at index 1 but a different object: lookup compares pointers, not
  // values.
  Number stranger(20);
  EXPECT_EQ(numbers.GetIndexOf(&stranger), -1) << "equal value, other object";
  EXPECT_FALSE(numbers.ElementExists(&stranger));
  EXPECT_EQ(numbers.GetIndexOf(numbers.GetItemAt(1)), 1);
  EXPECT_TRUE(numbers.ElementExists(numbers.GetItemAt(1)));
}

TEST_F(CollectionTest, InsertMovesLaterElementsUp) {
  struct Case {
    int32_t index;
    std::vector<int> expected;
  };
  // An index past the count appends, and a negative index inserts at the front.
  for (const Case& c : {Case{0, {99, 1, 2, 3}}, Case{1, {1, 99, 2, 3}}, Case{3, {1, 2, 3, 99}}, Case{7, {1, 2, 3, 99}},
                        Case{-4, {99, 1, 2, 3}}}) {
    Numbers numbers({1, 2, 3});
    numbers.InsertItemAt(new Number(99), c.index);
    EXPECT_EQ(numbers.values(), c.expected) << "at " << c.index;
  }
  // Inserting into a collection filled to its capacity of ten grows it to 20 and still shifts
  // every element up.
  Numbers full({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  full.InsertItemAt(new Number(99), 0);
  EXPECT_EQ(full.GetCapacity(), 20);
  EXPECT_EQ(full.values(), (std::vector<int>{99, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(CollectionTest, DeleteDetachesTheElementForTheCaller) {
  Numbers numbers({1, 2, 3});
  // DeleteItemAt only detaches, so the unique_ptr takes ownership; without it the element would
  // outlive the test and TearDown would fail.
  std::unique_ptr<__MCBase> first(numbers.GetItemAt(0));
  EXPECT_TRUE(numbers.DeleteItemAt(0));
  EXPECT_EQ(numbers.values(), (std::vector<int>{2, 3}));
  EXPECT_EQ(ValueOf(first.get()), 1) << "still alive, now the caller's";
  std::unique_ptr<__MCBase> last(numbers.GetItemAt(1));
  EXPECT_TRUE(numbers.DeleteItemAt(1));
  EXPECT_FALSE(numbers.DeleteItemAt(1)) << "index equal to the count";
  EXPECT_FALSE(numbers.DeleteItemAt(-1));
  EXPECT_EQ(numbers.values(), (std::vector<int>{2}));
  EXPECT_EQ(numbers.GetCapacity(), 10) << "never shrinks";
}

TEST_F(CollectionTest, FreeElementsDestroysButLeavesTheCount) {
  Numbers numbers({1, 2});
  // Elements are destroyed but the count stays 2 and the slots read as null.
  numbers._FreeElements();
  EXPECT_EQ(Number::alive, 0);
  EXPECT_EQ(numbers.GetCount(), 2);
  EXPECT_EQ(numbers.GetItemAt(0), nullptr);
  // Resets the count that _FreeElements left behind.
  numbers._SetCount(0);
}

TEST_F(CollectionTest, ForEachCountsTrueAnswersAndStopsAtFalse) {
  Numbers empty;
  Recorder none;
  EXPECT_EQ(empty.ForEach(&none), 0);
  EXPECT_TRUE(none.seen.empty());

  Numbers numbers({1, 2, 3, 4});
  Recorder stopAtThird;
  stopAtThird.onElement = [](__MCBase* item) { return ValueOf(item) != 3; };
  // The walk counts only true answers: 1 and 2 answer true, and 3 answers false and stops the
  // walk, so the count is 2 while seen holds three values.
  EXPECT_EQ(numbers.ForEach(&stopAtThird), 2);
  EXPECT_EQ(stopAtThird.seen, (std::vector<int>{1, 2, 3}));

  EXPECT_EQ(numbers.ForEach(nullptr), 0);
}

TEST_F(CollectionTest, ForEachSkipsEmptySlotsAndFollowsChanges) {
  Numbers numbers({1, 2, 3});
  // The null slot at index 1 is skipped and not counted, giving 3 for four slots.
  numbers.InsertItemAt(nullptr, 1);
  Recorder all;
  EXPECT_EQ(numbers.ForEach(&all), 3);
  EXPECT_EQ(all.seen, (std::vector<int>{1, 2, 3}));

  Numbers growing({1, 2});
  Recorder adder;
  // Elements 1 and 2 each add value + 2. The walk rereads the count, so the added 3 and 4 are
  // visited too.
  adder.onElement = [&](__MCBase* item) {
    if (ValueOf(item) <= 2) growing.Add(new Number(ValueOf(item) + 2));
    return true;
  };
  EXPECT_EQ(growing.ForEach(&adder), 4) << "elements added during the walk are visited";
  EXPECT_EQ(adder.seen, (std::vector<int>{1, 2, 3, 4}));

  Numbers shrinking({1, 2, 3, 4});
  Recorder remover;
  // Removes element 2 at index 1 and deletes it, since the caller owns it once detached. Element 3
  // shifts into index 1, which the walk has already passed, so it next sees 4.
  remover.onElement = [&](__MCBase* item) {
    if (ValueOf(item) == 2) {
      const int32_t index = shrinking.GetIndexOf(item);
      shrinking.DeleteItemAt(index);
      delete item;
    }
    return true;
  };
  EXPECT_EQ(shrinking.ForEach(&remover), 3);
  EXPECT_EQ(remover.seen, (std::vector<int>{1, 2, 4})) << "the element moved into the removed one's place is skipped";
}

TEST_F(CollectionTest, IndexedAndPartialWalks) {
  Numbers numbers({5, 6, 7, 8});
  Recorder indexed;
  EXPECT_EQ(numbers.ForEachIndex(&indexed), 4);
  EXPECT_EQ(indexed.indices, (std::vector<int32_t>{0, 1, 2, 3}));

  Recorder fromTwo;
  // Starts at index 2 and visits 7 and 8. A start equal to the count visits nothing.
  EXPECT_EQ(numbers.ToEndFrom(2, &fromTwo), 2);
  EXPECT_EQ(fromTwo.seen, (std::vector<int>{7, 8}));
  Recorder pastTheEnd;
  EXPECT_EQ(numbers.ToEndFrom(4, &pastTheEnd), 0);
  EXPECT_TRUE(pastTheEnd.seen.empty());
}

TEST_F(CollectionTest, FindFirstReturnsTheFirstMatchInIndexOrder) {
  Numbers numbers({3, 8, 5, 10});
  Recorder even;
  even.matches = [](__MCBase* item) { return ValueOf(item) % 2 == 0; };
  // The search stops at the first match, so only 3 and the matching 8 are shown to the handler.
  __MCBase* found = numbers.FindFirst(&even);
  EXPECT_EQ(found, numbers.GetItemAt(1));
  EXPECT_EQ(even.seen, (std::vector<int>{3, 8}));
  Recorder never;
  EXPECT_EQ(numbers.FindFirst(&never), nullptr);
  EXPECT_EQ(never.seen.size(), 4u);
}

TEST_F(CollectionTest, SortOrdersByTheHandlersComparison) {
  Recorder ascending;
  // A negative result puts a before b, so the difference sorts ascending.
  ascending.compare = [](__MCBase* a, __MCBase* b) { return ValueOf(a) - ValueOf(b); };
  Numbers numbers({4, 1, 3, 1, 2});
  numbers.Sort(&ascending);
  EXPECT_EQ(numbers.values(), (std::vector<int>{1, 1, 2, 3, 4}));
  // Five elements take at most ten comparisons, the number of distinct pairs.
  EXPECT_LE(ascending.comparisons, 10);

  for (std::vector<int> few : {std::vector<int>{}, std::vector<int>{7}}) {
    Numbers small(few);
    Recorder counting;
    small.Sort(&counting);
    EXPECT_EQ(counting.comparisons, 0) << few.size() << " elements";
  }

  Numbers unordered({3, 1, 2});
  Recorder allEqual;
  unordered.Sort(&allEqual);
  EXPECT_EQ(unordered.values(), (std::vector<int>{3, 1, 2}));
  // With every pair equal, the order is kept, and three elements cost three comparisons.
  EXPECT_EQ(allEqual.comparisons, 3);

  Numbers withGap({3, 1});
  // The null slot stays at index 1, and only the two real elements are compared, once.
  withGap.InsertItemAt(nullptr, 1);
  Recorder ascendingAgain;
  ascendingAgain.compare = ascending.compare;
  withGap.Sort(&ascendingAgain);
  EXPECT_EQ(withGap.values(), (std::vector<int>{1, -1, 3})) << "empty slots stay where they are";
  EXPECT_EQ(ascendingAgain.comparisons, 1);
}

TEST_F(CollectionTest, ClassNames) {
  Numbers numbers;
  const __MCIteratorBase& base = numbers;
  // Numbers does not override ClassName, so the name reported through the base reference is the
  // collection's own.
  EXPECT_STREQ(base.ClassName(), "__MCCollection");
}

}  // namespace
