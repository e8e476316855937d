#include <orv/runtime/resourcemgr.h>

#include <orv/core/refptr.h>
#include <orv/core/hashmap.h>
#include <orv/core/tary.h>
#include <orv/runtime/guidmap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

win32::GUID Id(uint32_t n) {
  return win32::GUID{n, uint16_t(n * 7), uint16_t(n * 13), {9, 8, 7, 6, 5, 4, 3, 2}};
}

// A counted object that records its AddRef and Release calls; it never deletes itself, so the
// test can look at it after its count drops to 0.
struct Obj : orv::IRefCounted {
  int AddRef() override {
    ++adds;
    return ++count;
  }
  int Release() override {
    ++releases;
    int n = --count;
    if (onRelease) onRelease();
    return n;
  }
  int count = 0, adds = 0, releases = 0;
  std::function<void()> onRelease;
};

TEST(ResourceMgrTest, CountsOfEveryStep) {
  orv::IResourceMgr* mgr = orv::CreateResourceMgr();
  EXPECT_EQ(mgr->AddRef(), 1);
  Obj a, b;
  struct Step {
    char const* name;
    std::function<void()> run;
    int aCount, bCount;
    orv::IRefCounted* stored;
  };
  std::vector<Step> const steps = {
      {"store a", [&] { mgr->SetResource(Id(1), &a); }, 1, 0, &a},
      {"store a again", [&] { mgr->SetResource(Id(1), &a); }, 1, 0, &a},
      {"replace with b", [&] { mgr->SetResource(Id(1), &b); }, 0, 1, &b},
      {"store null", [&] { mgr->SetResource(Id(1), nullptr); }, 0, 0, nullptr},
      {"remove the null", [&] { mgr->RemoveResource(Id(1)); }, 0, 0, nullptr},
      {"remove what is gone", [&] { mgr->RemoveResource(Id(1)); }, 0, 0, nullptr},
      {"store b", [&] { mgr->SetResource(Id(2), &b); }, 0, 1, nullptr},
  };
  for (Step const& s : steps) {
    SCOPED_TRACE(s.name);
    s.run();
    EXPECT_EQ(a.count, s.aCount);
    EXPECT_EQ(b.count, s.bCount);
    EXPECT_EQ(mgr->GetResource(Id(1)), s.stored);
  }
  EXPECT_EQ(mgr->GetResource(Id(2)), &b);
  EXPECT_EQ(b.count, 1);  // GetResource takes no reference

  // GetAllResources appends, one reference each, null entries included.
  mgr->SetResource(Id(3), nullptr);
  mgr->SetResource(Id(4), &a);
  orv::TAry<orv::IRefCounted*> all;
  all.Add(nullptr);
  mgr->GetAllResources(all);
  ASSERT_EQ(all.count, 4);
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(a.count, 2);
  int nulls = 0;
  for (orv::IRefCounted* o : all) {
    if (o == nullptr) {
      ++nulls;
    } else {
      o->Release();
    }
  }
  EXPECT_EQ(nulls, 2);

  // The last Release destroys the manager and releases everything it stored.
  EXPECT_EQ(mgr->Release(), 0);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(a.adds, a.releases);
  EXPECT_EQ(b.adds, b.releases);
}

// Replacing an object with itself through another pointer: the new reference comes first, so the
// object never drops to 0 on the way.
TEST(ResourceMgrTest, ReplaceAddsBeforeItReleases) {
  orv::refptr<orv::IResourceMgr> mgr = orv::CreateResourceMgr();
  // One counted object reached through two different interface pointers.
  struct Dual : Obj {
    struct Face : orv::IRefCounted {
      Dual* owner = nullptr;
      int AddRef() override { return owner->AddRef(); }
      int Release() override { return owner->Release(); }
    } face;
    Dual() { face.owner = this; }
  } two;
  orv::IRefCounted* viaObj = &two;
  orv::IRefCounted* viaOther = &two.face;
  mgr->SetResource(Id(1), viaObj);
  int lowest = two.count;
  two.onRelease = [&] { lowest = std::min(lowest, two.count); };
  mgr->SetResource(Id(1), viaOther);
  EXPECT_EQ(two.count, 1);
  EXPECT_GE(lowest, 1);
  mgr->RemoveResource(Id(1));
  EXPECT_EQ(two.count, 0);
}

// A last Release that calls back into the manager finds the entry already gone.
TEST(ResourceMgrTest, ReleaseMayCallBackIntoTheManager) {
  orv::refptr<orv::IResourceMgr> mgr = orv::CreateResourceMgr();
  Obj a, b;
  mgr->SetResource(Id(1), &a);
  mgr->SetResource(Id(2), &b);
  orv::IRefCounted* seen = &a;
  a.onRelease = [&] {
    seen = mgr->GetResource(Id(1));
    mgr->RemoveResource(Id(2));
  };
  mgr->RemoveResource(Id(1));
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(mgr->GetResource(Id(2)), nullptr);
}

// Many GUIDs: the table follows the prime table, every GUID stays retrievable, and the
// enumeration order is bucket order, each chain newest first.
TEST(ResourceMgrTest, ManyGuids) {
  std::vector<std::unique_ptr<Obj>> objs;  // outlive the manager, which releases them
  orv::refptr<orv::IResourceMgr> mgr = orv::CreateResourceMgr();
  for (uint32_t i = 0; i < 300; ++i) {
    objs.push_back(std::make_unique<Obj>());
    mgr->SetResource(Id(i), objs.back().get());
  }
  for (uint32_t i = 0; i < 300; ++i) EXPECT_EQ(mgr->GetResource(Id(i)), objs[i].get());
  orv::TAry<orv::IRefCounted*> all;
  mgr->GetAllResources(all);
  ASSERT_EQ(all.count, 300);
  // An insertion that finds more than twice as many entries as buckets grows the table first.
  int buckets = 3;
  for (int n = 0; n < 300; ++n)
    if (n > 2 * buckets) buckets = orv::FindNextHashPrime(buckets);
  std::vector<uint32_t> expectedBucket;
  for (orv::IRefCounted* o : all) {
    uint32_t i = 0;
    while (objs[i].get() != o) ++i;
    expectedBucket.push_back(orv::HashGuid(Id(i)) % unsigned(buckets));
    o->Release();
  }
  for (size_t k = 1; k < expectedBucket.size(); ++k)
    EXPECT_LE(expectedBucket[k - 1], expectedBucket[k]);
}

}  // namespace
