// Tagged fragments: the stored form, the factory and hostile input.
#include <orv/core/fragments.h>

#include <orv/core/errorx.h>
#include <orv/core/hooks.h>
#include <orv/core/memory_testhooks.h>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

using Bytes = std::vector<uint8_t>;

struct Received {
  std::string name;
  Bytes data;
};

// An object that stores the fragments it was given and gives back the ones it was told to.
class Recorder : public WithFragments {
 public:
  Recorder() { ++live; }
  ~Recorder() override { --live; }
  char const* GetFragmentsKind() const override { return "recorder"; }

  // ReadDataType calls this once for each fragment it hands over. The throw comes first, so a call
  // that fails records nothing.
  void AddFragment(Fragment& f) override {
    if (throwOnAdd) throw ErrorX("AddFragment failed");
    Received r;
    r.name = f.name.GetChars();
    EXPECT_EQ(f.data.mode, ReadMode);
    EXPECT_EQ(f.data.bits.pos, 0);
    // The size counts bits: the three-byte payload of fragment a arrives as 24 and gives n = 3. An
    // empty payload skips Get, because data() of an empty vector may be null.
    int n = f.data.bits.size / 8;
    r.data.resize(static_cast<size_t>(n));
    if (n > 0) f.data.Get(r.data.data(), 0, 8 * n);
    received.push_back(r);
    if (keep) kept.push_back(f);  // a copy of the record, cursor moved to the end
  }

  // Supplies the list that WriteDataType stores: the toWrite entries first, then the kept copies,
  // each in insertion order. An empty payload leaves the data stream of its fragment untouched.
  void GetFragments(TAry<Fragment>& out) override {
    EXPECT_EQ(out.count, 0);
    for (auto const& p : toWrite) {
      Fragment* f = out.AddNew();
      f->name = cstring(p.first.data(), static_cast<int>(p.first.size()));
      if (!p.second.empty()) f->data.Put(p.second.data(), 0, 8 * static_cast<int>(p.second.size()));
    }
    for (Fragment const& f : kept) out.Add(f);
  }

  std::vector<std::pair<std::string, Bytes>> toWrite;
  std::vector<Received> received;
  std::vector<Fragment> kept;
  bool keep = false;
  // Static because ReadDataType creates its object through the factory, so a test has no instance
  // to set up beforehand. TearDown puts it back to false for the next test.
  static bool throwOnAdd;
  // Constructions minus destructions: a leaked recorder leaves it above zero, a second delete
  // would take it below.
  static int live;
  // Counts only the recorders made by MakeRecorder, not those a test puts on the stack. It is not
  // reset between tests, so compare differences.
  static int created;
};
bool Recorder::throwOnAdd = false;
int Recorder::live = 0;
int Recorder::created = 0;

WithFragments* MakeRecorder() {
  ++Recorder::created;
  return new Recorder;
}

TEST(FragmentsFactoryLifetime, CleanupChainDeletesTheFactoryAndALaterCallMakesANewOne) {
  WithFragmentsFactory* f = GetWithFragmentsFactory();
  EXPECT_EQ(GetWithFragmentsFactory(), f);
  ASSERT_TRUE(f->Register(&MakeRecorder, "lifetime"));
  // This deletes the factory, so f dangles from here on. The new factory is recognised by its
  // missing registration and not by its address, which the allocator may hand out again.
  CallChain(GetOrvCoreCleanupFuncs());
  WithFragmentsFactory* g = GetWithFragmentsFactory();
  EXPECT_FALSE(g->Exists("lifetime"));
  CallChain(GetOrvCoreCleanupFuncs());  // running it twice is fine
}

// The tests below drop the factory through the chain.
class Fragments : public ::testing::Test {
 protected:
  // Register keeps the first creator of a name, so a registration left by an earlier test would
  // win over the one a test makes itself.
  void SetUp() override { CallChain(GetOrvCoreCleanupFuncs()); }
  void TearDown() override {
    CallChain(GetOrvCoreCleanupFuncs());
    Recorder::throwOnAdd = false;
    // The test body has returned by now and its locals are destroyed, so a recorder still counted
    // here was leaked.
    EXPECT_EQ(Recorder::live, 0);
  }
  static Bytes Written(BitStream& s) { return Bytes(s.bits.data, s.bits.data + s.bits.pos / 8); }
  // An exactly sized copy of the bytes, read in place.
  struct Input {
    // An empty input still gets one byte, which keeps the buffer pointer valid while the bit limit
    // is 0. With the default of -1 the limit covers all bytes.
    explicit Input(Bytes const& b, int bits = -1) : buf(new uint8_t[b.empty() ? 1 : b.size()]) {
      std::copy(b.begin(), b.end(), buf.get());
      s.ResetRead(buf.get(), 0, bits < 0 ? static_cast<int>(b.size()) * 8 : bits);
    }
    std::unique_ptr<uint8_t[]> buf;
    MemBitStream s{0};
  };
};

// Each fragment is a 32-bit little-endian name length, the name, a 32-bit payload length and the
// payload. A name length of zero ends the list. That makes 12 bytes for a, 9 for b and 4 for the
// end: 25 bytes or 200 bits.
Bytes const kGoldenAB = {1, 0, 0, 0,   'a', 3, 0, 0, 0, 'x', 'y', 'z', 1,
                         0, 0, 0, 'b', 0,   0, 0, 0, 0, 0,   0,   0};

TEST_F(Fragments, GoldenRecordOfTwoFragments) {
  Recorder r;
  r.toWrite = {{"a", {'x', 'y', 'z'}}, {"b", {}}};
  BitStream s(0);
  WriteDataType(&r, s);
  EXPECT_EQ(s.bits.pos, 200);
  EXPECT_EQ(Written(s), kGoldenAB);
}

TEST_F(Fragments, NullObject) {
  BitStream s(0);
  // Three bits in front move the record off the byte boundary. A null object is only the 32-bit
  // end mark, so the stream stands at 3 + 32 = 35.
  s.PutBits(1, 3);
  WriteDataType(nullptr, s);
  EXPECT_EQ(s.bits.pos, 35);
  EXPECT_EQ(bit_get_32(s.bits.data, 3), 0u);
  s.Reset(ReadMode);
  s.NeedBits(3);
  s.GetBits(3);
  EXPECT_EQ(ReadDataType(s), nullptr);
  EXPECT_EQ(s.bits.pos, 35);
}

// The first fragment with a registered name creates the object; those before it are skipped and
// all later ones are delivered, registered or not. So registering only b loses a, while
// registering only a still delivers b.
TEST_F(Fragments, WhichFragmentsTheObjectReceives) {
  struct Case {
    std::vector<char const*> registered;
    std::vector<std::string> want;  // names received; empty with null result
  } cases[] = {
      {{"b"}, {"b"}}, {{"a", "b"}, {"a", "b"}}, {{"a"}, {"a", "b"}}, {{}, {}}, {{"c"}, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.registered.size());
    // Each case needs a fresh factory, otherwise the b of the first case would still be registered
    // in the third.
    CallChain(GetOrvCoreCleanupFuncs());
    for (char const* name : c.registered)
      EXPECT_TRUE(GetWithFragmentsFactory()->Register(&MakeRecorder, name));
    Input in(kGoldenAB);
    std::unique_ptr<WithFragments> obj(ReadDataType(in.s));
    EXPECT_EQ(in.s.bits.pos, 200);  // the whole record list is consumed
    if (c.want.empty()) {
      EXPECT_EQ(obj, nullptr);
      continue;
    }
    auto* r = dynamic_cast<Recorder*>(obj.get());
    ASSERT_NE(r, nullptr);
    std::vector<std::string> names;
    for (auto const& f : r->received) names.push_back(f.name);
    EXPECT_EQ(names, c.want);
    for (auto const& f : r->received) {
      if (f.name == "a") {
        EXPECT_EQ(f.data, (Bytes{'x', 'y', 'z'}));
      } else {
        EXPECT_TRUE(f.data.empty());
      }
    }
  }
}

TEST_F(Fragments, FactoryRegistration) {
  WithFragmentsFactory* f = GetWithFragmentsFactory();
  EXPECT_FALSE(f->Exists("p"));
  EXPECT_EQ(f->Create("p"), nullptr);
  EXPECT_TRUE(f->Register(&MakeRecorder, "p"));
  auto other = []() -> WithFragments* { return nullptr; };
  EXPECT_FALSE(f->Register(other, "p"));  // the first creator stays
  EXPECT_TRUE(f->Exists("p"));
  EXPECT_FALSE(f->Exists("P"));  // case-sensitive
  int before = Recorder::created;
  std::unique_ptr<WithFragments> obj(f->Create("p"));
  EXPECT_NE(obj, nullptr);
  EXPECT_EQ(Recorder::created, before + 1);
  EXPECT_STREQ(obj->GetFragmentsKind(), "recorder");
}

TEST_F(Fragments, EmptyNameEndsTheWrittenList) {
  Recorder r;
  // The empty name is stored as a zero length, which is the end mark itself. Its payload and the
  // whole of c are therefore left out, and the output is 10 bytes for a plus 4.
  r.toWrite = {{"a", {1}}, {"", {2, 3}}, {"c", {4}}};
  BitStream s(0);
  WriteDataType(&r, s);
  EXPECT_EQ(Written(s), (Bytes{1, 0, 0, 0, 'a', 1, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST_F(Fragments, StringForm32) {
  BitStream s(0);
  // The length counts the NUL and the byte behind it, so all four bytes are stored. STREQ below
  // compares only up to the NUL.
  WriteString(strptr("ab\0c", 4), s);
  EXPECT_EQ(Written(s), (Bytes{4, 0, 0, 0, 'a', 'b', 0, 'c'}));
  Input in(Bytes{4, 0, 0, 0, 'a', 'b', 0, 'c', 0, 0, 0, 0});
  EXPECT_STREQ(ReadString(in.s).GetChars(), "ab");
  EXPECT_EQ(in.s.bits.pos, 64);  // behind all four bytes
  EXPECT_TRUE(ReadString(in.s).IsEmpty());
  EXPECT_EQ(in.s.bits.pos, 96);
}

TEST_F(Fragments, ExceptionInAddFragmentDeletesTheObjectOnce) {
  GetWithFragmentsFactory()->Register(&MakeRecorder, "a");
  // Registering a makes the reader create a recorder, and its first AddFragment throws. The reader
  // still owns the object at that point and has to delete it before the exception leaves.
  Recorder::throwOnAdd = true;
  Input in(kGoldenAB);
  EXPECT_THROW(ReadDataType(in.s), ErrorX);
  EXPECT_EQ(Recorder::live, 0);
}

TEST_F(Fragments, AFragmentKeptAndHandedBackKeepsItsBytes) {
  // The created recorder keeps copies of what it receives.
  struct KeepingRecorder : Recorder {
    KeepingRecorder() { keep = true; }
  };
  Input in(kGoldenAB);
  GetWithFragmentsFactory()->Register([]() -> WithFragments* { return new KeepingRecorder; }, "a");
  std::unique_ptr<WithFragments> obj(ReadDataType(in.s));
  auto* r = dynamic_cast<Recorder*>(obj.get());
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->kept.size(), 2u);
  BitStream out(0);
  // The kept copies were taken after their payload had been read. Equal output shows that writing
  // goes by the size of a fragment and not by where its cursor stands.
  WriteDataType(r, out);
  EXPECT_EQ(Written(out), kGoldenAB);  // the kept fragments are stored with all their bytes
}

TEST_F(Fragments, HostileLengthsAreRejected) {
  GetWithFragmentsFactory()->Register(&MakeRecorder, "a");
  // The first length is 0x20000001 bytes. Times 8 that is 0x100000008 bits, which in 32 bits
  // becomes 8 and would pass for a one-byte payload, so the length must be checked before it is
  // multiplied.
  struct Case {
    char const* what;
    Bytes bytes;
  } cases[] = {
      {"N wraps the bit count", {1, 0, 0, 0, 'a', 0x01, 0, 0, 0x20, 'x', 'y'}},
      {"N all ones", {1, 0, 0, 0, 'a', 0xFF, 0xFF, 0xFF, 0xFF, 'x'}},
      {"N past the end", {1, 0, 0, 0, 'a', 9, 0, 0, 0, 'x', 'y'}},
      {"L all ones", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
      {"L past the end", {0x00, 0x00, 0x10, 0x00, 'a', 'b'}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    Input in(c.bytes);  // the limit is known
    EXPECT_THROW(ReadDataType(in.s), ErrorX);
    // The same bytes in an open-ended stream: the read fails at the stream's end.
    BitStream open(0);
    open.Put(c.bytes.data(), 0, static_cast<int>(c.bytes.size()) * 8);
    open.Reset(ReadMode);
    // With no real limit there is nothing to compare a length against up front, so only the read
    // itself can notice the missing bytes.
    ASSERT_EQ(open.limit, INT_MAX);
    EXPECT_THROW(ReadDataType(open), ErrorX);
  }
  EXPECT_EQ(Recorder::live, 0);
}

TEST_F(Fragments, EveryTruncationIsRejected) {
  GetWithFragmentsFactory()->Register(&MakeRecorder, "b");
  // Registering b makes some cuts fall into the skipped fragment a and others into the object
  // being filled. A cut at 21 bytes leaves both fragments whole and drops only the end mark, which
  // is an error too.
  for (size_t cut = 0; cut < kGoldenAB.size(); ++cut) {
    SCOPED_TRACE(cut);
    Input in(Bytes(kGoldenAB.begin(), kGoldenAB.begin() + static_cast<long>(cut)));
    EXPECT_THROW(ReadDataType(in.s), ErrorX);
  }
  EXPECT_EQ(Recorder::live, 0);
}

TEST_F(Fragments, RoundTripThroughAnOpenStream) {
  GetWithFragmentsFactory()->Register(&MakeRecorder, "mesh");
  Recorder r;
  Bytes big(70000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  r.toWrite = {{"unknown", {9}}, {"mesh", big}, {"extra", {1, 2}}};
  BitStream s(0);
  s.PutBits(0, 5);  // fragments start anywhere, no alignment
  WriteDataType(&r, s);
  WriteDataType(nullptr, s);
  s.Reset(ReadMode);
  s.Skip(5);
  std::unique_ptr<WithFragments> obj(ReadDataType(s));
  auto* back = dynamic_cast<Recorder*>(obj.get());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->received.size(), 2u);
  EXPECT_EQ(back->received[0].name, "mesh");
  EXPECT_EQ(back->received[0].data, big);
  EXPECT_EQ(back->received[1].name, "extra");
  // The null record was written directly behind the first one, so reading it back shows that the
  // first read stopped exactly at its own end mark.
  EXPECT_EQ(ReadDataType(s), nullptr);
}

// Every allocation of a read fails in turn: the object made so far is deleted, nothing leaks.
TEST_F(Fragments, AllocationFailureWhileReading) {
  GetWithFragmentsFactory()->Register(&MakeRecorder, "a");
  // Raises n until a read finishes without meeting the failing allocation. Success leaves through
  // the break, and a failed ASSERT returns from the test, so neither keeps the loop running.
  for (int n = 1;; ++n) {
    memtest::MemoryHooksGuard guard;
    Input in(kGoldenAB);
    memtest::FailNthAllocation(n);
    try {
      std::unique_ptr<WithFragments> obj(ReadDataType(in.s));
      ASSERT_NE(obj, nullptr);
    } catch (MemErrorX const&) {
      EXPECT_EQ(Recorder::live, 0);
      continue;
    }
    break;
  }
  EXPECT_EQ(Recorder::live, 0);
}

}  // namespace
}  // namespace orv
