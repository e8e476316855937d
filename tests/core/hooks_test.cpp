/*
 * Checks the callback tools: lists of function and user pairs, a bound member call without
 * arguments, and chains of cleanup functions. The callbacks are plain functions, so they report
 * through the globals g_calls and g_run, which a test clears before the run it wants to look at.
 * Chains are linked by pushing at the head and run from the tail, so the oldest link runs first.
 * The tests also fix what happens on empty lists, unset hooks and exceptions.
 */
#include <orv/core/hooks.h>

#include <orv/core/errorx.h>
#include <orv/core/tary.h>

#include <support/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using orv::CallChain;
using orv::FuncChainLink;
using orv::Hook0V;
using orv::Hook_;
using orv::HookList_;

struct Call {
  void* arg;
  void* user;
  // Address of the hook record the callback was given, compared later with the element in the
  // list.
  Hook_ const* self;
  int which;
};
std::vector<Call> g_calls;

void HookA(void* arg, void* user, Hook_ const* self) { g_calls.push_back({arg, user, self, 1}); }
void HookB(void* arg, void* user, Hook_ const* self) { g_calls.push_back({arg, user, self, 2}); }
void Throwing(void*, void*, Hook_ const*) { throw std::runtime_error("hook failed"); }

// Reduces the list to pairs, which std::vector can compare with the expected contents.
std::vector<std::pair<Hook_::Fn, void*>> Entries(HookList_ const& h) {
  std::vector<std::pair<Hook_::Fn, void*>> v;
  for (Hook_ const& x : h) v.emplace_back(x.fn, x.user);
  return v;
}

TEST(HooksTest, CallHooksRunsEveryHookInOrderWithItsOwnRecord) {
  int u1 = 0, u2 = 0, arg = 0;
  HookList_ hooks;
  hooks.Add(Hook_{&HookA, &u1});
  hooks.Add(Hook_{&HookB, &u2});
  hooks.Add(Hook_{&HookA, nullptr});
  g_calls.clear();
  orv::CallHooks_(hooks, &arg);
  ASSERT_EQ(g_calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_calls[size_t(i)].arg, &arg);
    // A hook must get the record inside the list, not a copy, so addresses are compared.
    EXPECT_EQ(g_calls[size_t(i)].self, &hooks[i]);
    EXPECT_EQ(g_calls[size_t(i)].user, hooks[i].user);
  }
  EXPECT_EQ(g_calls[1].which, 2);

  g_calls.clear();
  HookList_ none;
  orv::CallHooks_(none, &arg);
  EXPECT_TRUE(g_calls.empty());
}

TEST(HooksTest, AHookExceptionStopsTheRest) {
  HookList_ hooks;
  hooks.Add(Hook_{&HookA, nullptr});
  hooks.Add(Hook_{&Throwing, nullptr});
  hooks.Add(Hook_{&HookB, nullptr});
  g_calls.clear();
  EXPECT_THROW(orv::CallHooks_(hooks, nullptr), std::runtime_error);
  // Only HookA ran. The exception reaches the caller and HookB after it is skipped.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].which, 1);
}

// A null function clears the whole list and counts as success. A null user matches any user, but
// only the first hook with that function goes. The starting list is A with u1, B with u1, A with
// u2.
TEST(HooksTest, RemoveHookMatchesFunctionAndUser) {
  int u1 = 0, u2 = 0;
  using Entries_ = std::vector<std::pair<Hook_::Fn, void*>>;
  struct Case {
    char const* what;
    Hook_::Fn fn;
    void* user;
    bool result;
    // Expected contents after the call, in order: removal must not reorder the hooks that stay.
    Entries_ left;
  };
  const Case cases[] = {
      {"null fn empties", nullptr, nullptr, true, {}},
      {"null fn ignores user", nullptr, &u1, true, {}},
      {"user picks its hook", &HookA, &u2, true, {{&HookA, &u1}, {&HookB, &u1}}},
      {"null user takes the first", &HookA, nullptr, true, {{&HookB, &u1}, {&HookA, &u2}}},
      {"fn and user must both match",
       &HookB,
       &u2,
       false,
       {{&HookA, &u1}, {&HookB, &u1}, {&HookA, &u2}}},
      {"unknown fn", &Throwing, nullptr, false, {{&HookA, &u1}, {&HookB, &u1}, {&HookA, &u2}}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    HookList_ hooks;
    hooks.Add(Hook_{&HookA, &u1});
    hooks.Add(Hook_{&HookB, &u1});
    hooks.Add(Hook_{&HookA, &u2});
    EXPECT_EQ(orv::RemoveHook_(hooks, c.fn, c.user), c.result);
    EXPECT_EQ(Entries(hooks), c.left);
  }

  HookList_ empty;
  // Clearing a list that is already empty still returns true, while looking for a given function
  // in it returns false.
  EXPECT_TRUE(orv::RemoveHook_(empty, nullptr, nullptr));
  EXPECT_FALSE(orv::RemoveHook_(empty, &HookA, nullptr));

  Hook_ raw[2] = {{&HookA, nullptr}, {&HookB, nullptr}};
  // The list works on a stack array here. Emptying it has to drop the pointer without freeing or
  // changing the array.
  HookList_ borrowed(raw, 2, false);
  EXPECT_TRUE(orv::RemoveHook_(borrowed, nullptr, nullptr));
  EXPECT_EQ(borrowed.data, nullptr);
  EXPECT_EQ(raw[1].fn, &HookB);
}

// Comes first in Derived and has data of its own, so with the usual object layout Base2 starts at
// a different address than Derived.
struct Base1 {
  virtual ~Base1() = default;
  int a = 1;
};
struct Base2 {
  virtual ~Base2() = default;
  int calls = 0;
  Base2* seen = nullptr;
  void Poke() {
    ++calls;
    // Keeps the address the member was called with, so that a missing base adjustment shows up.
    seen = this;
  }
  int Peek() const { return calls; }
};
struct Derived : Base1, Base2 {
  int own = 0;
  void Touch() { ++own; }
};

TEST(HooksTest, Hook0VCallsTheMemberOnItsObject) {
  Derived d;
  // A member of the second base: the object must be adjusted to that base when called.
  Hook0V h = Hook0V::Bind<&Base2::Poke>(&d);
  EXPECT_TRUE(h.IsSet());
  h();
  h();
  EXPECT_EQ(d.calls, 2);
  // The cast applies the same base offset that the bound call must apply.
  EXPECT_EQ(d.seen, static_cast<Base2*>(&d));

  Hook0V own = Hook0V::Bind<&Derived::Touch>(&d);
  Hook0V copy = own;  // plain words
  // Only the copy is called, so own reaches 1 through the copied words alone.
  copy();
  EXPECT_EQ(d.own, 1);

  Derived const& cd = d;
  Hook0V peek = Hook0V::Bind<&Base2::Peek>(&cd);  // a const member; its result is ignored
  peek();
  // Still 2: Peek only reads the counter.
  EXPECT_EQ(d.calls, 2);
}

void MustNotRun(void*) { ADD_FAILURE() << "an empty Hook0V was called"; }

TEST(HooksTest, AnEmptyHook0VIsNeverCalled) {
  Hook0V empty;
  EXPECT_FALSE(empty.IsSet());
  empty();
  // The code pointer and the spare word are set but no object is bound. Neither may make the hook
  // count as set, so the call must do nothing.
  Hook0V stale;
  stale.thunk = &MustNotRun;  // whatever the code pointer holds
  stale.spare = &stale;
  stale();
  Hook0V copy = stale;
  // Copying carries the spare word along even when the hook is unset.
  EXPECT_EQ(copy.spare, &stale);
  copy();
}

std::vector<int> g_run;
// Gives a separate function for each number, since a link's function takes no argument to tell it
// apart.
template <int N>
void Record() {
  g_run.push_back(N);
}
// Lets the same link throw in one run and pass in the next. A test that sets it has to set it
// back, as it is shared.
bool g_throw = false;
void MaybeThrow() {
  // Recorded before the throw, so a failing link still shows that it was reached.
  g_run.push_back(99);
  if (g_throw) throw orv::ErrorX("link failed");
}

TEST(CallChainTest, RunsInRegistrationOrderAndCanRunAgain) {
  CallChain(nullptr);  // nothing

  FuncChainLink l1{&Record<1>, nullptr}, l2{&Record<2>, nullptr}, l3{&Record<3>, nullptr};
  // A link without a function is passed over and does not end the run.
  FuncChainLink skipped{nullptr, nullptr};
  FuncChainLink* head = nullptr;
  for (FuncChainLink* l : {&l1, &l2, &skipped, &l3}) {  // registered in this order
    l->next = head;
    head = l;
  }
  g_run.clear();
  CallChain(head);
  EXPECT_EQ(g_run, (std::vector<int>{1, 2, 3}));
  CallChain(head);
  EXPECT_EQ(g_run, (std::vector<int>{1, 2, 3, 1, 2, 3}));
  // Running starts at the far end of a singly linked list, yet the links must be as before
  // afterwards: same head, and l1 still last.
  EXPECT_EQ(head, &l3);
  EXPECT_EQ(l1.next, nullptr);
}

TEST(CallChainTest, AThrowingLinkEndsTheRun) {
  FuncChainLink l1{&Record<1>, nullptr}, bad{&MaybeThrow, nullptr}, l3{&Record<3>, nullptr};
  FuncChainLink* head = nullptr;
  for (FuncChainLink* l : {&l1, &bad, &l3}) {
    l->next = head;
    head = l;
  }
  g_run.clear();
  g_throw = true;
  EXPECT_THROW(CallChain(head), orv::ErrorX);
  EXPECT_EQ(g_run, (std::vector<int>{1, 99}));
  g_throw = false;
  // The second run shows that an exception leaves the chain whole: link 3, skipped before, now
  // runs in its place.
  g_run.clear();
  CallChain(head);
  EXPECT_EQ(g_run, (std::vector<int>{1, 99, 3}));
}

TEST(CallChainTest, LibraryLinksRunInTheirPlaceWhateverThePushOrder) {
  using Fn = void (*)();
  Fn const fns[orv::kCoreCleanupLinks] = {&Record<0>, &Record<1>, &Record<2>,
                                          &Record<3>, &Record<4>, &Record<5>};
  // Must start sorted, because next_permutation stops after the last ordering; from here it passes
  // through all 6! = 720.
  std::vector<int> order = {0, 1, 2, 3, 4, 5};
  int permutations = 0;
  do {
    SCOPED_TRACE(testing::Message() << "push order " << order[0] << order[1] << order[2] << order[3]
                                    << order[4] << order[5]);
    // Links and slots are new for each permutation, as the next pointers and filled slots of the
    // last one would spoil it.
    FuncChainLink links[orv::kCoreCleanupLinks];
    FuncChainLink* slots[orv::kCoreCleanupLinks] = {};
    FuncChainLink foreignEarly{&Record<-1>, nullptr}, foreignLate{&Record<-2>, nullptr};
    // Being at the tail, this link has to run before the library's, which is checked with front()
    // below.
    FuncChainLink* head = &foreignEarly;  // pushed by other code before the library's links
    for (int i = 0; i < orv::kCoreCleanupLinks; ++i) {
      int const place = order[size_t(i)];
      links[place].fn = fns[place];
      orv::detail::InsertOrderedLink(head, slots, links[place], place);
      if (i == 2) {  // and one pushed in between, at the head as usual
        // This changes the head behind the ordered insertion, so the inserts that follow must cope
        // with a head that is not a library link.
        foreignLate.next = head;
        head = &foreignLate;
      }
    }
    g_run.clear();
    CallChain(head);
    // Foreign links record negative numbers and are filtered out. Where the late one falls depends
    // on the push order, so only its presence is checked, through the total of 6 + 2 = 8.
    std::vector<int> libraryOrder;
    for (int x : g_run)
      if (x >= 0) libraryOrder.push_back(x);
    ASSERT_EQ(libraryOrder, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(g_run.size(), 8u);
    EXPECT_EQ(g_run.front(), -1);
    ++permutations;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(permutations, 720);
}

TEST(CallChainTest, TheCoreChainEmptiesTheErrorPrefixLast) {
  int found = 0;
  FuncChainLink const* prefixLink = nullptr;
  for (FuncChainLink* l = orv::GetOrvCoreCleanupFuncs(); l != nullptr; l = l->next) {
    if (l->fn == &orv::ClearErrorPrefix) {
      ++found;
      prefixLink = l;
    }
  }
  ASSERT_EQ(found, 1);
  // Chains run from tail to head, so being at the head means running last.
  EXPECT_EQ(orv::GetOrvCoreCleanupFuncs(), prefixLink) << "the last link to run is at the head";

  orv::test::ScopedErrorPrefix prefix("Loading: ");
  CallChain(orv::GetOrvCoreCleanupFuncs());
  EXPECT_TRUE(orv::GetErrorPrefix().IsEmpty());
  // The prefix is set again because the chain must work on a second run too, not just once per
  // process.
  orv::SetErrorPrefix(orv::cstring("Again: "));
  CallChain(orv::GetOrvCoreCleanupFuncs());
  EXPECT_TRUE(orv::GetErrorPrefix().IsEmpty());
}

TEST(HooksTest, StaticObjectsHaveFixedCounts) {
  EXPECT_EQ(orv::StaticAddRef(), 2);
  // Release reports 1 and not 0, so a caller that deletes at zero leaves a static object alone.
  EXPECT_EQ(orv::StaticRelease(), 1);
}

}  // namespace
