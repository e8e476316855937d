#include <orv/core/hooks.h>
#include <orv/core/qflags.h>
#include <orv/core/refptr.h>
#include <orv/core/tary.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

using orv::QFlags;
using orv::refptr;

// A reference-counted object that starts with a count of 0, as factory objects do.
struct Obj {
  static inline int alive = 0;
  int refs = 0;
  Obj() { ++alive; }
  virtual ~Obj() { --alive; }
  int AddRef() { return ++refs; }
  int Release() {
    int const r = --refs;
    if (r == 0) delete this;
    return r;
  }
};

struct Derived : Obj {};

// A process-wide object with the fixed counts: never destroyed by counting.
struct StaticObj {
  int AddRef() { return orv::StaticAddRef(); }
  int Release() { return orv::StaticRelease(); }
};

TEST(RefptrTest, TakesAndGivesBackOneReferencePerHolder) {
  Obj::alive = 0;
  {
    refptr<Obj> a(new Obj);  // the first reference takes ownership
    EXPECT_EQ(a->refs, 1);
    refptr<Obj> b = a;
    EXPECT_EQ(a->refs, 2);
    b = a;  // the same object again
    EXPECT_EQ(a->refs, 2);
    refptr<Obj>& self = b;
    b = self;
    EXPECT_EQ(a->refs, 2);
    refptr<Obj> c(std::move(b));
    EXPECT_EQ(b.Get(), nullptr);
    EXPECT_EQ(a->refs, 2);
    c = nullptr;
    EXPECT_EQ(a->refs, 1);
    Obj* raw = a;  // converts to the plain pointer
    EXPECT_EQ(raw, a.Get());

    refptr<Obj> other(new Obj);
    EXPECT_EQ(Obj::alive, 2);
    other = a;  // releases the old object, which dies
    EXPECT_EQ(Obj::alive, 1);
    EXPECT_EQ(a->refs, 2);

    Obj* detached = other.Detach();
    EXPECT_EQ(other.Get(), nullptr);
    EXPECT_EQ(detached->refs, 2);
    other.Attach(detached);  // adopts that reference again
    EXPECT_EQ(detached->refs, 2);

    refptr<Obj> fromDerived = refptr<Derived>(new Derived);
    EXPECT_EQ(fromDerived->refs, 1);
    EXPECT_EQ(Obj::alive, 2);
  }
  EXPECT_EQ(Obj::alive, 0);

  StaticObj s;
  { refptr<StaticObj> r1(&s), r2(r1); }
  refptr<StaticObj> none;
  EXPECT_FALSE(none);
}

TEST(RefptrTest, ArraysReleaseTheElementsTheyDrop) {
  Obj::alive = 0;
  {
    orv::TAry<refptr<Obj>> arr;
    for (int i = 0; i < 4; ++i) arr.Add(refptr<Obj>(new Obj));
    EXPECT_EQ(arr[0]->refs, 1);
    orv::TAry<refptr<Obj>> copy(arr);
    EXPECT_EQ(arr[3]->refs, 2);
    copy.Flush();
    EXPECT_EQ(arr[3]->refs, 1);
    arr.Realloc(2);  // the two cut off are released and die
    EXPECT_EQ(Obj::alive, 2);
    arr.SetSize(3);  // a null reference
    EXPECT_EQ(arr[2].Get(), nullptr);
    arr.Realloc(1);
    EXPECT_EQ(Obj::alive, 1);
  }
  EXPECT_EQ(Obj::alive, 0);
}

enum MatMask { MatNone = 0, MatDiffuse = 1, MatAmbient = 2, MatSpecular = 8, MatHigh = 0x100 };
enum PartMask : unsigned { PartTexture = 0x1, PartName = 0x10, PartAll = 0x7FF };

static_assert(sizeof(QFlags<MatMask, unsigned char>) == 1);
static_assert(sizeof(QFlags<PartMask, uint16_t>) == 2);
static_assert(sizeof(QFlags<MatMask>) == 4);

TEST(QFlagsTest, SetsOfEnumBits) {
  QFlags<MatMask, unsigned char> m;
  EXPECT_TRUE(m.IsEmpty());
  m |= MatDiffuse;
  m.Set(MatSpecular);
  EXPECT_EQ(m.Value(), 9u);
  EXPECT_TRUE(m.Has(MatDiffuse));
  EXPECT_TRUE(m.Has(QFlags<MatMask, unsigned char>(9u)));
  EXPECT_FALSE(m.Has(QFlags<MatMask, unsigned char>(3u)));
  EXPECT_TRUE(m.Any(QFlags<MatMask, unsigned char>(3u)));
  EXPECT_TRUE(m & MatSpecular);
  EXPECT_FALSE(m & MatAmbient);
  m.Clear(MatDiffuse);
  EXPECT_EQ(unsigned(m), 8u);
  m.Set(MatAmbient, true).Set(MatSpecular, false);
  EXPECT_EQ(m.Value(), 2u);
  EXPECT_EQ((m | MatDiffuse).Value(), 3u);
  EXPECT_EQ((m ^ MatAmbient).Value(), 0u);
  EXPECT_EQ((~m).Value(), 0xFDu);  // within the 8 bits
  QFlags<MatMask, unsigned char> high(MatHigh);
  EXPECT_EQ(high.Value(), 0u);  // bits beyond the width are dropped

  QFlags<PartMask, uint16_t> p = PartAll;
  p &= ~QFlags<PartMask, uint16_t>(PartName);
  EXPECT_EQ(p.Value(), 0x7EFu);
  EXPECT_TRUE(p.Has(PartTexture));
  switch (QFlags<MatMask>(MatAmbient)) {  // a value callers compare with plain numbers
    case 2:
      break;
    default:
      ADD_FAILURE() << "not 2";
  }
  QFlags<MatMask> a(MatDiffuse), b(MatDiffuse);
  EXPECT_TRUE(a == b);
}

}  // namespace
