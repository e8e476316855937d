/*
 * Checks how an image record keeps its name, parameters and image, who owns that image, and in
 * what order attached aggregates hear of changes. RecordingAgg turns notifications into lines of a
 * log owned by the test, so whole call sequences are compared at once. Record() gives images whose
 * red values encode the position, so one pixel tells which part of an image is left. Aggregate ids
 * and client flag bits live in static state of TxtInfo and outlast a single test, so ids are
 * compared relative to one another and taken bits are given back.
 */
#include <orv/imaging/txtinfo.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>
#include <orv/imaging/envmaps.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image_support.h"

namespace orv {
namespace {

using test::FillRandom;
using test::Px;

std::string Str(IPoint const& p) { return std::to_string(p.x) + "x" + std::to_string(p.y); }

// An aggregate that writes down every call it gets, in one log shared by the aggregates of a
// test, and checks on OnTxtDestroy that the record is still whole.
class RecordingAgg : public TxtInfoAgg {
 public:
  // The log is held by reference and is still written to on the last Release, so a test must
  // declare its vector before the record that owns the aggregate.
  RecordingAgg(std::string tag, std::vector<std::string>& log)
      : m_tag(std::move(tag)), m_log(log) {}

  int AddRef() override { return ++count; }
  int Release() override {
    // The result is kept in a local because count no longer exists once the object has deleted
    // itself; the log line is likewise written before the delete, while m_tag is alive.
    int const left = --count;
    if (left == 0) {
      m_log.push_back(m_tag + " released");
      delete this;
    }
    return left;
  }
  // Logs the flag value, whether an earlier aggregate has already attached something to dst, and
  // whether src still lists this object exactly once. With followClones it attaches a fresh
  // aggregate with a primed tag, whose own followClones is false, so a clone of the clone is not
  // followed.
  void Clone(TxtInfo* src, TxtInfo* dst, TxtInfoCloneFlags flags) override {
    m_log.push_back(
        m_tag + " Clone " + std::to_string(flags.Value()) +
        (dst->aggs.count == 0 ? " dst empty" : " dst has aggregates") +
        (std::count(src->aggs.begin(), src->aggs.end(), this) == 1 ? "" : " wrong src"));
    if (followClones) dst->SetAgg(id, new RecordingAgg(m_tag + "'", m_log));
  }
  void SnapChanged(TxtInfo*) override { m_log.push_back(m_tag + " SnapChanged"); }
  void FlushRendererInfo(TxtInfo*) override { m_log.push_back(m_tag + " FlushRendererInfo"); }
  void OnTxtDestroy(TxtInfo* t) override {
    // Nothing of the record is freed yet: its image and name are intact.
    std::string state = t->GetName().GetChars();
    if (t->GetSnap() != nullptr) state += " " + std::to_string(Px(*t->GetSnap(), 0, 0)[0]);
    m_log.push_back(m_tag + " OnTxtDestroy " + state);
  }
  void AddMemUsage(double& used, double& allocated, double& buffers) const override {
    used += 1000;
    allocated += 2000;
    buffers += 3;
  }
  void OnResample(TxtInfo* t, IPoint const& oldSize, IPoint const& newSize) override {
    // The size after "now" is read from the record during the call, which shows that the new image
    // is already in place when aggregates are told.
    m_log.push_back(m_tag + " OnResample " + Str(oldSize) + " " + Str(newSize) + " now " +
                    Str(t->GetSize()));
  }
  void OnCrop(TxtInfo* t, IPoint const& oldSize, IPoint const& lo, IPoint const& hi) override {
    m_log.push_back(m_tag + " OnCrop " + Str(oldSize) + " " + Str(lo) + " " + Str(hi) + " now " +
                    Str(t->GetSize()));
  }

  static int const id;
  // Starts at 0, so the object has no owner until SetAgg or a test adds a reference.
  int count = 0;
  bool followClones = false;

 private:
  std::string m_tag;
  std::vector<std::string>& m_log;
};

int const RecordingAgg::id = TxtInfo::RegisterAgg();

// A record with a 4 x 4 RGB image whose pixel (x, y) has red 10 y + x.
refptr<TxtInfo> Record(char const* name = "t") {
  refptr<TxtInfo> t = new TxtInfo;
  t->SetName(name);
  t->CreateSnap(4, 4, 3);
  // Channels 1 and 2 hold the constants 1 and 2; red at (3, 3) is 10 * 3 + 3 = 33.
  test::FillWith(*t->GetSnap(), [](int x, int y, int k) { return k == 0 ? 10 * y + x : k; });
  return t;
}

TEST(TxtInfo, DefaultsAndExportedData) {
  refptr<TxtInfo> t = new TxtInfo;
  EXPECT_EQ(t->count.load(), 1);
  EXPECT_EQ(t->clientTag, -1);
  EXPECT_EQ(t->clientFlag, 0);
  EXPECT_EQ(t->flags, 0u);
  EXPECT_TRUE(t->enabled);
  EXPECT_EQ(t->GetName().GetLength(), 0);
  EXPECT_EQ(t->GetSnap(), nullptr);
  EXPECT_EQ(t->GetSize(), IPoint(0, 0));
  EXPECT_EQ(t->params, TxtInfoParams());
  EXPECT_EQ(t->params.quality, 85);
  EXPECT_EQ(t->params.opt4, 1);
  EXPECT_EQ(t->params.opt5, 1);
  EXPECT_STREQ(t->params.format.GetChars(), "jpeg");
  EXPECT_STREQ(IMG_FORMAT_JPEG.GetChars(), "jpeg");
  EXPECT_STREQ(IMG_FORMAT_WAVELETS.GetChars(), "wavelets");
  EXPECT_EQ(&TxtInfo::GetIID(), &IID_TxtInfo);
  EXPECT_NE(IID_TxtInfo.Data1, 0u);
}

TEST(TxtInfo, TextureTypeTextForm) {
  struct Case {
    int value;
    char const* text;
  } const cases[] = {{1, "texture"},
                     {2, "lightmap"},
                     {3, "bumpmap"},
                     {0, "<unknown TextureType>"},
                     {4, "<unknown TextureType>"},
                     {-1, "<unknown TextureType>"}};
  for (Case const& c : cases) {
    cstring s("[");
    s << static_cast<TextureType>(c.value);
    EXPECT_EQ(std::string(s.GetChars()), std::string("[") + c.text) << c.value;
  }
}

// Each case changes one field of a default object, so a comparison that forgets a field fails
// under that field's name. The last case differs only by a trailing null character, giving length
// 5 against 4, which a comparison of C strings would miss.
TEST(TxtInfo, ParamsEquality) {
  struct Case {
    char const* name;
    void (*change)(TxtInfoParams&);
  } const cases[] = {
      {"opt0", [](TxtInfoParams& p) { p.opt0 = 1; }},
      {"opt1", [](TxtInfoParams& p) { p.opt1 = 1; }},
      {"opt2", [](TxtInfoParams& p) { p.opt2 = 1; }},
      {"opt3", [](TxtInfoParams& p) { p.opt3 = -1; }},
      {"quality", [](TxtInfoParams& p) { p.quality = 84; }},
      {"opt4", [](TxtInfoParams& p) { p.opt4 = 0; }},
      {"opt5", [](TxtInfoParams& p) { p.opt5 = 0; }},
      {"format case", [](TxtInfoParams& p) { p.format = "Jpeg"; }},
      {"format length", [](TxtInfoParams& p) { p.format = cstring("jpeg\0", 5); }},
  };
  EXPECT_TRUE(TxtInfoParams() == TxtInfoParams());
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    TxtInfoParams p;
    c.change(p);
    EXPECT_NE(p, TxtInfoParams());
    TxtInfoParams copy = p;
    EXPECT_EQ(copy, p);
  }
}

TEST(TxtInfo, NamesAndImages) {
  refptr<TxtInfo> t = new TxtInfo;
  t->SetName("a.jpg");
  t->SetName(static_cast<char const*>(nullptr));
  EXPECT_EQ(t->GetName().GetLength(), 0);
  t->SetName(strptr("bricks.jpg", 6));
  EXPECT_STREQ(t->GetName().GetChars(), "bricks");
  cstring shared("shared.png");
  t->SetName(shared);
  EXPECT_EQ(t->GetName().GetChars(), shared.GetChars());  // the buffer is shared

  t->CreateSnap(5, 2, 1);
  Snap* own = t->GetSnap();
  // One row needs 5 bytes of pixels and is padded to 8.
  EXPECT_EQ(own->rowbytes, 8);
  EXPECT_TRUE(t->snap.owns);
  EXPECT_EQ(t->GetSize(), IPoint(5, 2));
  // Setting the image the record already holds must not delete it first; just the ownership mark
  // changes.
  t->SetSnap(own, false);  // its own image: kept, no longer owned
  EXPECT_EQ(t->GetSnap(), own);
  EXPECT_FALSE(t->snap.owns);
  t = nullptr;  // destroying the record leaves the image alive
  own->bzero();
  delete own;

  refptr<TxtInfo> u = new TxtInfo;
  Snap* a = new Snap(2, 2, 0, 3);
  u->SetSnap(a, true);
  u->SetSnap(new Snap(3, 3, 0, 3), true);  // the old owned image is deleted (ASan would see a leak)
  // Detaching hands the image and its ownership to the caller, so the record is left with neither
  // and the test deletes b.
  Snap* b = u->DetachSnap();
  EXPECT_EQ(u->GetSnap(), nullptr);
  EXPECT_FALSE(u->snap.owns);
  EXPECT_EQ(b->width, 3);
  delete b;
  Snap outside(1, 1, 0, 1);
  u->SetSnap(&outside, false);
  u->CreateSnap(2, 2, 4);  // a shared image is replaced, never deleted
  EXPECT_EQ(outside.width, 1);
}

// Runs sharing and copying with and without an image. The clone takes the tag, client flag,
// enabled state and parameters of its source, while its flags start again at 0.
TEST(TxtInfo, CloneTable) {
  struct Case {
    bool share, image;
  } const cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.share ? "share" : "copy") << (c.image ? ", image" : ""));
    refptr<TxtInfo> src = c.image ? Record("src") : refptr<TxtInfo>(new TxtInfo);
    src->clientTag = 42;
    src->clientFlag = 7;
    src->enabled = false;
    src->flags = 0xF0;
    src->params.quality = 50;
    src->params.format = "wavelets";
    TxtInfoCloneFlags const flags =
        c.share ? TxtInfoCloneFlags(TxtCloneShareSnap) : TxtInfoCloneFlags();
    refptr<TxtInfo> clone = src->Clone(flags);
    EXPECT_EQ(clone->count.load(), 1);
    // Equal strings in buffers of the clone's own: a record is cloned from any thread.
    EXPECT_STREQ(clone->GetName().GetChars(), src->GetName().GetChars());
    if (!src->GetName().IsEmpty()) {
      EXPECT_NE(clone->GetName().GetChars(), src->GetName().GetChars());
    }
    EXPECT_NE(clone->params.format.GetChars(), src->params.format.GetChars());
    EXPECT_EQ(clone->clientTag, 42);
    EXPECT_EQ(clone->clientFlag, 7);
    EXPECT_FALSE(clone->enabled);
    EXPECT_EQ(clone->flags, 0u);
    EXPECT_EQ(clone->params, src->params);
    if (!c.image) {
      EXPECT_EQ(clone->GetSnap(), nullptr);
      continue;
    }
    if (c.share) {
      EXPECT_EQ(clone->GetSnap(), src->GetSnap());
      EXPECT_FALSE(clone->snap.owns);
      clone = nullptr;  // releasing the clone leaves the image intact
      EXPECT_EQ(Px(*src->GetSnap(), 3, 3)[0], 33);
    } else {
      EXPECT_NE(clone->GetSnap(), src->GetSnap());
      EXPECT_TRUE(clone->snap.owns);
      EXPECT_TRUE(test::SamePixels(*clone->GetSnap(), *src->GetSnap()));
    }
  }
}

TEST(TxtInfo, AggregatesAreToldInOrder) {
  std::vector<std::string> log;
  // Registered later than RecordingAgg::id and therefore larger, so a precedes b wherever
  // aggregates are visited in id order.
  int const second = TxtInfo::RegisterAgg();
  {
    refptr<TxtInfo> t = Record("t");
    auto* a = new RecordingAgg("a", log);
    a->followClones = true;
    t->SetAgg(RecordingAgg::id, a);
    t->SetAgg(second, new RecordingAgg("b", log));
    EXPECT_EQ(t->GetAgg(RecordingAgg::id), a);
    EXPECT_EQ(a->count, 1);
    // The table reaches up to the largest id in use; slots without an aggregate and ids beyond the
    // end both read as null.
    EXPECT_EQ(t->aggs.count, second + 1);
    EXPECT_EQ(t->GetAgg(0), nullptr);
    EXPECT_EQ(t->GetAgg(second + 5), nullptr);

    t->SnapChanged();
    t->FlushRendererInfo();
    refptr<TxtInfo> c = t->Clone(TxtCloneShareSnap);
    EXPECT_NE(c->GetAgg(RecordingAgg::id), nullptr);  // a followed the clone, b did not
    EXPECT_EQ(c->GetAgg(second), nullptr);
    c = nullptr;
    // Pixel (0, 1) of the smaller image covers the old reds 20, 21, 30 and 31, whose mean 25.5 is
    // stored as 26. The crop then keeps just row 1, so 26 becomes pixel (0, 0), the value seen in
    // the final OnTxtDestroy lines.
    t->ResampleSnap(IPoint(2, 2));
    t->CropSnap(IPoint(0, 1), IPoint(2, 2));
    double used = 0, allocated = 0, buffers = 0;
    t->AddMemUsage(used, allocated, buffers);
    EXPECT_EQ(buffers, 1 + 1 + 1 + 3 + 3);  // name, Snap object, pixel buffer, two aggregates
  }
  std::vector<std::string> const expected = {
      "a SnapChanged",
      "b SnapChanged",
      "a FlushRendererInfo",
      "b FlushRendererInfo",
      "a Clone 1 dst empty",
      "b Clone 1 dst has aggregates",  // a attached its follower first
      "a' OnTxtDestroy t 0",           // the shared image is still there while the clone goes
      "a' released",
      "a OnResample 4x4 2x2 now 2x2",
      "b OnResample 4x4 2x2 now 2x2",
      "a OnCrop 2x2 0x1 2x2 now 2x1",
      "b OnCrop 2x2 0x1 2x2 now 2x1",
      "a OnTxtDestroy t 26",  // image and name intact; released only afterwards, in id order
      "b OnTxtDestroy t 26",
      "a released",
      "b released",
  };
  EXPECT_EQ(log, expected);
}

TEST(TxtInfo, AttachingAndDetachingCountsReferences) {
  std::vector<std::string> log;
  refptr<TxtInfo> t = new TxtInfo;
  auto* a = new RecordingAgg("a", log);
  // With this reference the test can still read a->count after the record has let go.
  a->AddRef();  // the test's own reference
  t->SetAgg(RecordingAgg::id, a);
  t->SetAgg(RecordingAgg::id, a);  // the same again: still one reference from the record
  EXPECT_EQ(a->count, 2);
  t->SetAgg(RecordingAgg::id, nullptr);
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(t->GetAgg(RecordingAgg::id), nullptr);
  t->SetAgg(RecordingAgg::id + 100, nullptr);  // detaching beyond the table changes nothing
  // The table keeps its length of id + 1: detaching neither shrinks it nor grows it to the unused
  // id.
  EXPECT_EQ(t->aggs.count, RecordingAgg::id + 1);
  a->Release();
  EXPECT_EQ(log, (std::vector<std::string>{"a released"}));
}

TEST(TxtInfo, UnusableResamplesAndCropsTellNobody) {
  std::vector<std::string> log;
  refptr<TxtInfo> t = Record();
  // A crop that takes place sets opt4 to 1, so a value still 0 shows that the call returned before
  // changing the record.
  t->params.opt4 = 0;
  t->SetAgg(RecordingAgg::id, new RecordingAgg("a", log));
  Snap* image = t->GetSnap();
  struct Case {
    char const* name;
    void (*run)(TxtInfo&);
  } const cases[] = {
      {"resample to the same size", [](TxtInfo& r) { r.ResampleSnap(IPoint(4, 4)); }},
      {"resample to width 0", [](TxtInfo& r) { r.ResampleSnap(IPoint(0, 4)); }},
      {"resample to a negative size", [](TxtInfo& r) { r.ResampleSnap(IPoint(-2, -2)); }},
      {"crop everything", [](TxtInfo& r) { r.CropSnap(IPoint(0, 0), IPoint(4, 4)); }},
      {"crop with negative lo", [](TxtInfo& r) { r.CropSnap(IPoint(-1, 0), IPoint(2, 2)); }},
      {"crop beyond the image", [](TxtInfo& r) { r.CropSnap(IPoint(1, 1), IPoint(5, 2)); }},
      {"crop with hi below lo", [](TxtInfo& r) { r.CropSnap(IPoint(3, 1), IPoint(1, 3)); }},
  };
  // All cases run on one record, which works because each must leave it exactly as it was. hi is
  // exclusive, so a crop from (0, 0) to (4, 4) covers the whole image and counts as no change.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    c.run(*t);
    EXPECT_EQ(t->GetSnap(), image);
    EXPECT_EQ(t->params.opt4, 0);
    EXPECT_TRUE(log.empty());
  }
  // Without an image both calls do nothing and do not create one.
  refptr<TxtInfo> empty = new TxtInfo;
  empty->ResampleSnap(IPoint(2, 2));
  empty->CropSnap(IPoint(0, 0), IPoint(1, 1));
  EXPECT_EQ(empty->GetSnap(), nullptr);
}

TEST(TxtInfo, CropKeepsTheRegionInStoredRowOrder) {
  refptr<TxtInfo> t = Record();
  t->params.opt4 = t->params.opt5 = 0;
  // The size is hi minus lo, (3 - 1, 4 - 1) = (2, 3). New pixel (0, 0) is old (1, 1) with red 11,
  // and new (1, 2) is old (2, 3) with red 32.
  t->CropSnap(IPoint(1, 1), IPoint(3, 4));
  Snap const* s = t->GetSnap();
  ASSERT_EQ(t->GetSize(), IPoint(2, 3));
  EXPECT_EQ(s->rowbytes, 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(Px(*s, x, y)[0], 10 * (y + 1) + (x + 1));
  EXPECT_EQ(t->params.opt4, 1);
  EXPECT_EQ(t->params.opt5, 1);
  // The coordinates now refer to the cropped 2 x 3 image. Equal lo.x and hi.x give width 0,
  // whereas hi below lo is refused (see UnusableResamplesAndCropsTellNobody).
  t->CropSnap(IPoint(1, 1), IPoint(1, 3));  // an empty region is allowed
  EXPECT_EQ(t->GetSize(), IPoint(0, 2));
}

TEST(TxtInfo, ResampleAndCropOfASharedImageLeaveItAlive) {
  Snap shared(4, 4, 0, 1);
  FillRandom(shared, 3);
  Snap before(shared);
  for (int op = 0; op < 2; ++op) {
    SCOPED_TRACE(op == 0 ? "resample" : "crop");
    refptr<TxtInfo> t = new TxtInfo;
    t->SetSnap(&shared, false);
    if (op == 0) {
      t->ResampleSnap(IPoint(2, 2));
    } else {
      t->CropSnap(IPoint(0, 0), IPoint(2, 3));
    }
    EXPECT_NE(t->GetSnap(), &shared);
    EXPECT_TRUE(t->snap.owns);
    EXPECT_TRUE(test::SamePixels(shared, before));
  }
}

TEST(TxtInfo, ResampleFillsWithTheFilter) {
  refptr<TxtInfo> t = new TxtInfo;
  t->CreateSnap(2, 1, 1);
  t->GetSnap()->data[0] = 10;
  t->GetSnap()->data[1] = 200;
  // Doubling both sides makes each source pixel cover two columns, so the first row reads 10, 10,
  // 200, 200 with no blending at the boundary.
  t->ResampleSnap(IPoint(4, 2));
  Snap const* s = t->GetSnap();
  EXPECT_EQ(s->comps, 1);
  EXPECT_EQ(std::vector<int>(s->data, s->data + 4), (std::vector<int>{10, 10, 200, 200}));
}

TEST(TxtInfo, MemoryUsage) {
  refptr<TxtInfo> t = new TxtInfo;
  double used = 0, allocated = 0, buffers = 0;
  t->AddMemUsage(used, allocated, buffers);
  EXPECT_EQ(used + allocated + buffers, 0);  // the empty name and no image count nothing
  t->SetName("abc");
  t->CreateSnap(5, 2, 3);
  t->AddMemUsage(used, allocated, buffers);
  double nameUsed = 0, nameAllocated = 0, nameBuffers = 0;
  t->GetName().AddMemUsage(nameUsed, nameAllocated, nameBuffers);
  // Each row has 5 * 3 = 15 bytes padded to 16, and two rows make the 32 bytes of pixels.
  EXPECT_EQ(used, nameUsed + sizeof(Snap) + 32);
  EXPECT_EQ(allocated, nameAllocated + sizeof(Snap) + 32);
  EXPECT_EQ(buffers, 3);
  Snap outside(2, 2, 0, 1);
  t->SetSnap(&outside, false);  // a shared image is not counted
  double u2 = 0, a2 = 0, b2 = 0;
  t->AddMemUsage(u2, a2, b2);
  EXPECT_EQ(b2, 1);
  // outside is destroyed before t, so the record must drop the pointer first.
  t->SetSnap(nullptr, false);
}

// Every allocation of the operation fails in turn: after each MemErrorX the record keeps its
// image (the same object with the same pixels), nobody was told, and nothing leaks.
TEST(TxtInfo, AllocationFailuresKeepTheOldImage) {
  struct Op {
    char const* name;
    void (*run)(TxtInfo&);
    IPoint size;
  } const ops[] = {
      {"resample", [](TxtInfo& t) { t.ResampleSnap(IPoint(3, 7)); }, IPoint(3, 7)},
      {"crop", [](TxtInfo& t) { t.CropSnap(IPoint(1, 0), IPoint(3, 3)); }, IPoint(2, 3)},
      {"create", [](TxtInfo& t) { t.CreateSnap(9, 9, 2); }, IPoint(9, 9)},
      {"clone", [](TxtInfo& t) { refptr<TxtInfo> c = t.Clone(0u); }, IPoint(4, 4)},
  };
  for (Op const& op : ops) {
    SCOPED_TRACE(op.name);
    std::vector<std::string> log;
    // Round n lets allocation n fail. The first round without an error means that each earlier
    // allocation has had its turn, and the limit of 50 ends a loop that would never succeed.
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 50);
      refptr<TxtInfo> t = Record();
      t->SetAgg(RecordingAgg::id, new RecordingAgg("a", log));
      Snap* image = t->GetSnap();
      Snap before(*image);
      // The record of the previous round wrote its destruction to the same log.
      log.clear();
      bool failed = false;
      {
        memtest::MemoryHooksGuard guard;
        memtest::FailNthAllocation(n);
        try {
          op.run(*t);
        } catch (MemErrorX const&) {
          failed = true;
        }
      }
      if (failed) {
        EXPECT_EQ(t->GetSnap(), image);
        EXPECT_TRUE(test::SamePixels(*image, before));
        // An empty log shows that aggregates hear of an operation only after its allocations have
        // succeeded.
        EXPECT_TRUE(log.empty());
        continue;
      }
      EXPECT_EQ(t->GetSize(), op.size);
      EXPECT_GT(n, 1) << "the operation allocates";
      break;
    }
  }
}

TEST(TxtInfo, AggregateIdsAreDistinctAcrossThreads) {
  int const first = TxtInfo::RegisterAgg();
  EXPECT_GE(first, 1);
  EXPECT_EQ(TxtInfo::RegisterAgg(), first + 1);
  // Each thread appends to a vector of its own, so no lock is needed, and the outer vector has its
  // full size before references to its elements are taken.
  std::vector<std::vector<int>> ids(8);
  std::vector<std::thread> threads;
  for (auto& mine : ids)
    threads.emplace_back([&mine] {
      for (int i = 0; i < 500; ++i) mine.push_back(TxtInfo::RegisterAgg());
    });
  for (auto& th : threads) th.join();
  std::set<int> all;
  for (auto const& mine : ids) all.insert(mine.begin(), mine.end());
  EXPECT_EQ(all.size(), 8u * 500u);
  EXPECT_GT(*all.begin(), first + 1);
}

// A shared record (an environment map) cloned on several threads at once: the clones take
// copies of its strings, so its own strings are never touched (ThreadSanitizer sees any race).
TEST(TxtInfo, ASharedRecordIsClonedFromSeveralThreads) {
  refptr<TxtInfo> shared = GetOrCreateNoLightEnvmap();
  std::vector<std::thread> threads;
  // One int per thread: elements of a vector<bool> share storage, so threads writing neighbouring
  // ones would race.
  std::vector<int> sameNames(4, 0);
  for (int& same : sameNames)
    threads.emplace_back([&shared, &same] {
      for (int i = 0; i < 200; ++i) {
        refptr<TxtInfo> c = shared->Clone(TxtInfoCloneFlags(TxtCloneShareSnap));
        same += c->GetName() == shared->GetName() && c->params == shared->params;
      }
    });
  for (auto& th : threads) th.join();
  for (int same : sameNames) EXPECT_EQ(same, 200);
  EXPECT_STREQ(shared->GetName().GetChars(), "[NoLight]");
}

TEST(TxtInfo, ClientFlagBits) {
  std::vector<int> masks;
  for (int i = 0; i < 32; ++i) {
    // The 32 calls must use up the whole pool, so this loop relies on no bit being taken when the
    // test starts.
    int const m = TxtInfo::StaticAllocFlag();
    ASSERT_NE(m, 0) << i;
    auto const bits = static_cast<unsigned>(m);
    // Clearing the lowest set bit leaves 0 for a single bit: 8 & 7 = 0, but 12 & 11 = 8. The value
    // is cast to unsigned because bit 31 makes an int negative.
    ASSERT_EQ(bits & (bits - 1), 0u) << "one bit";
    masks.push_back(m);
  }
  EXPECT_EQ(TxtInfo::StaticAllocFlag(), 0);
  TxtInfo::StaticFreeFlag(masks[5]);
  // With the pool exhausted, the bit just freed is the one that can come back.
  EXPECT_EQ(TxtInfo::StaticAllocFlag(), masks[5]);
  EXPECT_EQ(TxtInfo::StaticAllocFlag(), 0);
  for (int m : masks) TxtInfo::StaticFreeFlag(m);

  // Eight threads share the bits without ever handing one out twice.
  std::vector<int> got(8, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&got, i] {
      for (int k = 0; k < 1000; ++k) {
        int const m = TxtInfo::StaticAllocFlag();
        // Eight threads hold at most one bit each out of 32, so the pool cannot run dry here.
        // Every thread writes its own element of got.
        got[size_t(i)] |= m;
        TxtInfo::StaticFreeFlag(m);
      }
    });
  for (auto& th : threads) th.join();
  for (int g : got) EXPECT_NE(g, 0);
  EXPECT_NE(TxtInfo::StaticAllocFlag(), 0);
  for (int i = 0; i < 32; ++i) TxtInfo::StaticFreeFlag(1 << i);
}

}  // namespace
}  // namespace orv
