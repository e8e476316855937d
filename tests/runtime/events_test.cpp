#include <orv/runtime/events.h>

#include <orv/core/errorx.h>
#include <orv/core/hashmap.h>
#include <orv/core/hooks.h>
#include <orv/runtime/guidmap.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

win32::GUID MakeGuid(uint32_t d1, uint16_t d2 = 0, uint16_t d3 = 0, uint8_t last = 0) {
  win32::GUID g{d1, d2, d3, {1, 2, 3, 4, 5, 6, 7, last}};
  return g;
}

win32::GUID const kTypeA = MakeGuid(0xA);
win32::GUID const kTypeB = MakeGuid(0xB);

struct Event : orv::EventData {
  explicit Event(win32::GUID t) : type(t) {}
  win32::GUID const& GetEventType() const override { return type; }
  win32::GUID type;
};

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// A watcher that records each OnEvent and runs an optional action inside it.
struct Listener : Watcher {
  explicit Listener(std::string n) : name(std::move(n)) {}
  void OnEvent(orv::EventData* e) override {
    Calls().push_back(name);
    if (action) action();
    Watcher::OnEvent(e);
  }
  std::string name;
  std::function<void()> action;
};

// Each test gets a fresh dispatcher: the one of the last test is destroyed as the cleanup chain
// would.
class EventsTest : public ::testing::Test {
 protected:
  EventsTest() { Calls().clear(); }
  static orv::EventDispatcher* D() { return orv::GetEventDispatcher(); }
  static std::vector<std::string> Take() {
    std::vector<std::string> c = Calls();
    Calls().clear();
    return c;
  }
  using C = std::vector<std::string>;
};

TEST(GuidMapTest, HashUsesTheFirstThreeFields) {
  struct Row {
    win32::GUID g;
    uint32_t hash;
  } const rows[] = {
      {MakeGuid(0, 0, 0), 0},
      {MakeGuid(0, 0, 1), 1u << 20},
      {MakeGuid(0, 1, 0), 1u << 10},
      {MakeGuid(1, 0, 0), 1u << 22},
      {MakeGuid(0x400, 0, 0), (0x1000u << 20) ^ 1u},
      {MakeGuid(0x12345678, 0x9ABC, 0xDEF0),
       ((((0xDEF0u ^ (0x12345678u << 2)) << 10) ^ 0x9ABCu) << 10) ^ (0x12345678u >> 10)},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.hash);
    EXPECT_EQ(orv::HashGuid(r.g), r.hash);
    win32::GUID other = r.g;
    other.Data4[7] ^= 0xFF;  // Data4 changes equality, not the hash
    EXPECT_EQ(orv::HashGuid(other), r.hash);
    EXPECT_FALSE(orv::SameGuid(other, r.g));
    EXPECT_TRUE(orv::SameGuid(r.g, r.g));
  }
}

// The table starts with 3 buckets and grows to the next prime when an insertion finds more than
// twice as many nodes as buckets.
TEST(GuidMapTest, TableGrowsByThePrimeTable) {
  orv::HashMap<win32::GUID, int, orv::GuidHashTraits> map(0, 32);
  EXPECT_EQ(map.GetBucketCount(), 3);
  for (int i = 0; i < 7; ++i) map.FindOrAdd(MakeGuid(i, 0, 0, uint8_t(i)))->value = i;
  EXPECT_EQ(map.GetBucketCount(), 3);
  map.FindOrAdd(MakeGuid(7, 0, 0, 7))->value = 7;
  EXPECT_EQ(map.GetBucketCount(), 7);
  for (int i = 8; i < 200; ++i) map.FindOrAdd(MakeGuid(i, 0, 0, uint8_t(i)))->value = i;
  for (int i = 0; i < 200; ++i) {
    auto* n = map.Find(MakeGuid(i, 0, 0, uint8_t(i)));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value, i);
  }
}

TEST_F(EventsTest, WatchIsIdempotentAndUnwatchOfStrangersChangesNothing) {
  Listener a("a"), b("b");
  D()->Watch(kTypeA, &a);
  D()->Watch(kTypeA, &a);
  D()->Watch(kTypeA, &b);
  D()->Unwatch(kTypeA, &a);
  D()->Unwatch(kTypeB, &a);  // no such set
  D()->Watch(kTypeA, nullptr);
  Event e(kTypeA);
  D()->Dispatch(&e);
  EXPECT_EQ(Take(), (C{"b"}));
  D()->Unwatch(kTypeA, &b);
  D()->Dispatch(&e);
  Event none(kTypeB);  // a type without a set reaches no one
  D()->Dispatch(&none);
  D()->Dispatch(nullptr);
  EXPECT_TRUE(Take().empty());
}

TEST_F(EventsTest, KeyListenersComeFirst) {
  Listener byKey("key"), byType("type");
  D()->Watch(7, &byKey);
  D()->Watch(kTypeA, &byType);
  Event e(kTypeA);
  D()->Dispatch(7, &e);
  EXPECT_EQ(Take(), (C{"key", "type"}));
  D()->Dispatch(8, &e);  // a key without a set: still the type's listeners
  EXPECT_EQ(Take(), (C{"type"}));
  D()->Unwatch(7, &byKey);
  D()->Dispatch(7, &e);
  EXPECT_EQ(Take(), (C{"type"}));
  D()->Unwatch(kTypeA, &byType);
  D()->RemoveKey(7);
}

// Changes made by a listener during a delivery, each from a fresh set of three listeners.
TEST_F(EventsTest, ChangesDuringADeliveryTakeEffectWhenItEnds) {
  struct Row {
    char const* name;
    int actor;  // which of l0..l2 acts
    std::function<void(Listener* self, Listener* ls, Listener* extra)> act;
    C now, next;
  };
  std::vector<Row> const rows = {
      {"unwatch self",
       1,
       [](Listener* self, Listener*, Listener*) { orv::GetEventDispatcher()->Unwatch(3, self); },
       {"l0", "l1", "l2", "t"},
       {"l0", "l2", "t"}},
      {"unwatch a later listener",
       0,
       [](Listener*, Listener* ls, Listener*) { orv::GetEventDispatcher()->Unwatch(3, &ls[2]); },
       {"l0", "l1", "t"},
       {"l0", "l1", "t"}},
      {"watch a new one",
       1,
       [](Listener*, Listener*, Listener* extra) { orv::GetEventDispatcher()->Watch(3, extra); },
       {"l0", "l1", "l2", "t"},
       {"l0", "l1", "l2", "x", "t"}},
      {"watch and unwatch a new one",
       0,
       [](Listener*, Listener*, Listener* extra) {
         orv::GetEventDispatcher()->Watch(3, extra);
         orv::GetEventDispatcher()->Unwatch(3, extra);
       },
       {"l0", "l1", "l2", "t"},
       {"l0", "l1", "l2", "t"}},
      {"remove the key",
       0,
       [](Listener*, Listener*, Listener*) { orv::GetEventDispatcher()->RemoveKey(3); },
       {"l0", "t"},
       {"t"}},
      // Both maps grow while the key's set and the type's set are delivered to: the sets must
      // keep their addresses (AddressSanitizer sees a set read after it moved).
      {"watch many new keys and types",
       0,
       [](Listener*, Listener*, Listener* extra) {
         for (int k = 100; k < 400; ++k) {
           orv::GetEventDispatcher()->Watch(k, extra);
           orv::GetEventDispatcher()->Watch(MakeGuid(0x1000u + static_cast<uint32_t>(k)), extra);
         }
       },
       {"l0", "l1", "l2", "t"},
       {"l0", "l1", "l2", "t"}},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    Listener ls[3] = {Listener("l0"), Listener("l1"), Listener("l2")};
    Listener extra("x");
    bool once = true;
    ls[r.actor].action = [&] {
      if (once) r.act(&ls[r.actor], ls, &extra);
      once = false;
    };
    for (Listener& l : ls) D()->Watch(3, &l);
    // The event's type has a listener of its own, reached after the key's set.
    Listener typed("t");
    D()->Watch(kTypeB, &typed);
    Event e(kTypeB);
    D()->Dispatch(3, &e);
    EXPECT_EQ(Take(), r.now);
    D()->Dispatch(3, &e);
    EXPECT_EQ(Take(), r.next);
    D()->Unwatch(kTypeB, &typed);
    D()->RemoveKey(3);
    for (int k = 100; k < 400; ++k) D()->RemoveKey(k);
  }
}

// A nested delivery on the same set sees the removals and none of the additions; they are
// applied when the outermost one ends.
TEST_F(EventsTest, NestedDeliveryOnTheSameSet) {
  Listener outer("outer"), victim("victim"), late("late");
  Event e(kTypeA);
  int depth = 0;
  outer.action = [&] {
    if (depth++ > 0) return;
    D()->Unwatch(kTypeA, &victim);
    D()->Watch(kTypeA, &late);
    D()->Dispatch(&e);
  };
  D()->Watch(kTypeA, &outer);
  D()->Watch(kTypeA, &victim);
  D()->Dispatch(&e);
  EXPECT_EQ(Take(), (C{"outer", "outer"}));
  D()->Dispatch(&e);
  EXPECT_EQ(Take(), (C{"outer", "late"}));
  D()->Unwatch(kTypeA, &outer);
  D()->Unwatch(kTypeA, &late);
}

TEST_F(EventsTest, ExceptionFromAListenerEndsTheDeliveryCleanly) {
  Listener thrower("thrower"), after("after"), added("added");
  thrower.action = [&] {
    D()->Watch(5, &added);
    throw orv::ErrorX("listener failed");
  };
  D()->Watch(5, &thrower);
  D()->Watch(5, &after);
  Event e(kTypeB);
  EXPECT_THROW(D()->Dispatch(5, &e), orv::ErrorX);
  EXPECT_EQ(Take(), (C{"thrower"}));
  thrower.action = nullptr;
  D()->Dispatch(5, &e);  // depth back to 0, the addition applied
  EXPECT_EQ(Take(), (C{"thrower", "after", "added"}));
  D()->RemoveKey(5);
  D()->Dispatch(5, &e);
  EXPECT_TRUE(Take().empty());
}

struct Panel : Watcher {
  void OnA() { seen.push_back("A1:" + std::to_string(GetCurrentEvent() != nullptr)); }
  void OnA2() { seen.push_back("A2"); }
  void OnB() {
    seen.push_back("B");
    if (throwInB) throw orv::ErrorX("callback failed");
  }
  std::vector<std::string> seen;
  bool throwInB = false;
};

TEST_F(EventsTest, WatcherTable) {
  Panel p;
  p.AddWatch(kTypeA, orv::Hook0V::Bind<&Panel::OnA>(&p));
  p.AddWatch(kTypeA, orv::Hook0V::Bind<&Panel::OnA2>(&p));  // a second entry: never called
  Event a(kTypeA), b(kTypeB);
  D()->Dispatch(&a);
  EXPECT_TRUE(p.seen.empty());  // idle until StartWatching
  p.StartWatching();
  p.StartWatching();  // once
  D()->Dispatch(&a);
  EXPECT_EQ(p.seen, (std::vector<std::string>{"A1:1"}));
  EXPECT_EQ(p.GetCurrentEvent(), nullptr);

  // Removing the first entry keeps the type registered for the second.
  p.RemoveWatch(kTypeA);
  D()->Dispatch(&a);
  EXPECT_EQ(p.seen.back(), "A2");
  p.RemoveWatch(kTypeA);
  p.seen.clear();
  D()->Dispatch(&a);
  EXPECT_TRUE(p.seen.empty());

  // Added while watching: registered at once. A throwing callback leaves no current event.
  p.AddWatch(kTypeB, orv::Hook0V::Bind<&Panel::OnB>(&p));
  p.throwInB = true;
  EXPECT_THROW(D()->Dispatch(&b), orv::ErrorX);
  EXPECT_EQ(p.GetCurrentEvent(), nullptr);
  p.StopWatching();
  p.throwInB = false;
  D()->Dispatch(&b);
  EXPECT_EQ(p.seen, (std::vector<std::string>{"B"}));

  // A watching watcher that is destroyed leaves the dispatcher.
  auto gone = std::make_unique<Panel>();
  gone->AddWatch(kTypeB, orv::Hook0V::Bind<&Panel::OnB>(gone.get()));
  gone->StartWatching();
  gone.reset();
  D()->Dispatch(&b);  // ASan would see a call into the destroyed watcher
}

// Many event types: the table grows and every type keeps its listeners.
TEST_F(EventsTest, ManyTypes) {
  std::vector<std::unique_ptr<Listener>> ls;
  for (int i = 0; i < 100; ++i) {
    ls.push_back(std::make_unique<Listener>(std::to_string(i)));
    D()->Watch(MakeGuid(1000 + i, uint16_t(i), 0, uint8_t(i)), ls.back().get());
  }
  for (int i = 0; i < 100; ++i) {
    Event e(MakeGuid(1000 + i, uint16_t(i), 0, uint8_t(i)));
    D()->Dispatch(&e);
    EXPECT_EQ(Take(), (C{std::to_string(i)}));
    D()->Unwatch(e.type, ls[i].get());
  }
}

// Other threads wait while an event is delivered; every delivery reaches every listener.
TEST_F(EventsTest, DispatchFromSeveralThreads) {
  struct Counter : Watcher {
    void OnEvent(orv::EventData*) override { ++n; }
    std::atomic<int> n{0};
  } counter;
  D()->Watch(kTypeA, &counter);
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      Listener mine("t" + std::to_string(t));
      Event e(kTypeA);
      for (int i = 0; i < kEach; ++i) {
        orv::GetEventDispatcher()->Watch(100 + t, &mine);
        orv::GetEventDispatcher()->Dispatch(&e);
        orv::GetEventDispatcher()->Unwatch(100 + t, &mine);
      }
      orv::GetEventDispatcher()->RemoveKey(100 + t);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter.n.load(), kThreads * kEach);
  D()->Unwatch(kTypeA, &counter);
}

// The cleanup chain destroys the dispatcher; a watcher that outlives it unwatches nothing, and
// the next GetEventDispatcher starts empty. (In a child process: the chain ends every global.)
TEST_F(EventsTest, CleanupChainDestroysTheDispatcher) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto watcher = std::make_unique<Panel>();
        watcher->AddWatch(kTypeA, orv::Hook0V::Bind<&Panel::OnA>(watcher.get()));
        watcher->StartWatching();
        orv::CallChain(orv::GetOrvCoreCleanupFuncs());
        watcher.reset();
        Listener fresh("fresh");
        orv::GetEventDispatcher()->Watch(kTypeA, &fresh);
        Event e(kTypeA);
        orv::GetEventDispatcher()->Dispatch(&e);
        std::exit(Calls() == C{"fresh"} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
