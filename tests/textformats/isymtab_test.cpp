/*
 * Checks the symbol table interface ISymTab and the free functions that create, copy and compare
 * tables. The tests build tables with CreateSymTab, fill them through the Set calls and read them
 * back through Find, Count or an iterator. Lifetime runs on reference counts: a new table starts
 * at zero, so a test either hands it to a refptr or counts by hand. Several tests pin details that
 * callers can come to rely on, such as bucket order, growth points and symbol addresses that stay
 * put. The last ones run the library against a foreign table class and against failing
 * allocations.
 */
#include <orv/core/errorx.h>
#include <orv/core/hashmap.h>
#include <orv/core/memory_testhooks.h>
#include <orv/core/refptr.h>
#include <orv/textformats/isymtab.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using orv::refptr;

// Returns the names in the order the iterator yields them, which the growth and hash tests compare
// exactly. The iterator holds a reference on its table, so it has to be released here or the table
// would outlive its refptr.
std::vector<std::string> Names(ISymTab* t) {
  std::vector<std::string> out;
  ISymTabIterator* it = nullptr;
  EXPECT_TRUE(t->CreateIterator(&it));
  for (; it->IsValid(); it->Next()) out.emplace_back(it->GetName());
  it->Release();
  return out;
}

// AddRef and Release return the new count. The raw table goes 0, 1, 2, 1, 0, and raw must not be
// used after the last step.
TEST(SymTab, CreateStartsAtZeroAndRefptrOwns) {
  ISymTab* raw = orv::CreateSymTab();
  EXPECT_EQ(raw->AddRef(), 1);
  EXPECT_EQ(raw->AddRef(), 2);
  EXPECT_EQ(raw->Release(), 1);
  EXPECT_EQ(raw->Release(), 0);  // destroyed (ASan checks the rest)
  // The refptr raises the count from 0 to 1 itself, so a new table is handed over without an
  // AddRef.
  refptr<ISymTab> t = orv::CreateSymTab();
  EXPECT_EQ(t->Count(), 0);
}

// Every store onto every start state: type, value and comment afterwards.
TEST(SymTab, StoreReplacesValueAndKeepsComment) {
  // Three start states times seven stores give 21 rounds, each on a fresh table so that no round
  // sees what another stored. The loops below rely on consecutive enumerators, so a new one added
  // at the end needs a new loop bound.
  enum Start { Absent, HoldsInt, HoldsCommentedString };
  enum Store { Bool, Int, Float, Double, String, NullString, Ptr };
  int target = 0;
  for (int start = Absent; start <= HoldsCommentedString; ++start) {
    for (int store = Bool; store <= Ptr; ++store) {
      SCOPED_TRACE(testing::Message() << "start " << start << " store " << store);
      refptr<ISymTab> t = orv::CreateSymTab();
      if (start == HoldsInt) t->SetInt("n", 5);
      if (start == HoldsCommentedString) t->SetString("n", "old")->SetComment("why");
      ISymbol* s = nullptr;
      switch (store) {
        case Bool:
          s = t->SetBool("n", true);
          break;
        case Int:
          s = t->SetInt("n", -7);
          break;
        case Float:
          s = t->SetFloat("n", 1.5f);
          break;
        case Double:
          s = t->SetDouble("n", 2.25);
          break;
        case String:
          s = t->SetString("n", "new");
          break;
        case NullString:
          s = t->SetString("n", nullptr);
          break;
        case Ptr:
          s = t->SetPtr("n", &target);
          break;
      }
      // The store returns the very symbol that Find gives, and a count of 1 shows that storing
      // onto an existing name reuses the entry instead of adding a second one.
      ASSERT_EQ(s, t->Find("n"));
      EXPECT_EQ(t->Count(), 1);
      // The Set calls change type and value but not the comment, so "why" outlives even the change
      // from string to int. A symbol without a comment gives an empty string, not null.
      EXPECT_STREQ(s->GetComment(), start == HoldsCommentedString ? "why" : "");
      switch (store) {
        case Bool:
          EXPECT_EQ(s->GetType(), SymBool);
          EXPECT_TRUE(s->GetBool());
          break;
        case Int:
          EXPECT_EQ(s->GetType(), SymInt);
          EXPECT_EQ(s->GetInt(), -7);
          break;
        case Float:
          EXPECT_EQ(s->GetType(), SymFloat);
          EXPECT_EQ(s->GetFloat(), 1.5f);
          break;
        case Double:
          EXPECT_EQ(s->GetType(), SymDouble);
          EXPECT_EQ(s->GetDouble(), 2.25);
          break;
        case String:
          EXPECT_EQ(s->GetType(), SymString);
          EXPECT_STREQ(s->GetString(), "new");
          break;
        // A null string is a value of its own: the type is String, yet GetString returns null
        // rather than "".
        case NullString:
          EXPECT_EQ(s->GetType(), SymString);
          EXPECT_EQ(s->GetString(), nullptr);
          break;
        case Ptr:
          EXPECT_EQ(s->GetType(), SymPointer);
          EXPECT_EQ(s->GetPtr(), &target);
          break;
      }
    }
  }
}

// The table copies the characters, so turning the caller's buffer into "Xbc" afterwards does not
// reach the symbol.
TEST(SymTab, StringValueIsAPrivateCopy) {
  refptr<ISymTab> t = orv::CreateSymTab();
  char buf[] = "abc";
  ISymbol* s = t->SetString("s", buf);
  buf[0] = 'X';
  EXPECT_STREQ(s->GetString(), "abc");
  EXPECT_NE(s->GetString(), buf);
}

// A symbol stored under null is found under "" as well, and removing "" removes it for both
// spellings.
TEST(SymTab, NullNameIsTheEmptyName) {
  refptr<ISymTab> t = orv::CreateSymTab();
  ISymbol* s = t->SetInt(nullptr, 3);
  EXPECT_EQ(t->Find(""), s);
  EXPECT_EQ(t->Find(nullptr), s);
  EXPECT_TRUE(t->Remove(""));
  EXPECT_EQ(t->Find(nullptr), nullptr);
}

// Remove reports whether the name was there, so the second removal of "a" returns false and leaves
// the count at 1.
TEST(SymTab, RemoveAndClear) {
  refptr<ISymTab> t = orv::CreateSymTab();
  t->SetString("a", "x");
  t->SetInt("b", 1);
  EXPECT_FALSE(t->Remove("zz"));
  EXPECT_EQ(t->Count(), 2);
  EXPECT_TRUE(t->Remove("a"));
  EXPECT_FALSE(t->Remove("a"));
  EXPECT_EQ(t->Find("a"), nullptr);
  EXPECT_NE(t->Find("b"), nullptr);
  EXPECT_EQ(t->Count(), 1);
  // Forty more names push the table past its first growth, so Clear meets a grown table with 41
  // symbols: "b" and "0" to "39".
  for (int i = 0; i < 40; ++i) t->SetInt(std::to_string(i).c_str(), i);
  t->Clear();
  EXPECT_EQ(t->Count(), 0);
  EXPECT_TRUE(Names(t).empty());
  t->SetInt("again", 1);  // a cleared table is usable
  EXPECT_EQ(Names(t), std::vector<std::string>{"again"});
}

// Names are placed by h = h * 33 + c mod buckets; with 3 buckets "a".."g" fall into buckets
// 1, 2, 0, 1, 2, 0, 1. The seventh store finds 6 symbols (not more than twice the buckets) and
// does not grow; the eighth finds 7 and first grows to 7 buckets.
TEST(SymTab, GrowthAndIterationOrder) {
  refptr<ISymTab> t = orv::CreateSymTab();
  for (char c = 'a'; c <= 'g'; ++c) t->SetInt(std::string(1, c).c_str(), c);
  EXPECT_EQ(t->Count(), 7);
  // Buckets are walked from 0 up, and within a bucket the newest symbol comes first: bucket 0
  // holds f, c, bucket 1 holds g, d, a and bucket 2 holds e, b.
  EXPECT_EQ(Names(t), (std::vector<std::string>{"f", "c", "g", "d", "a", "e", "b"}));
  t->SetInt("h", 'h');
  // With 7 buckets the codes 98 to 103 ("b" to "g") land in 0 to 5, while 97 and 104 both land in
  // 6. There "h" is the newest and stands in front of "a".
  EXPECT_EQ(Names(t), (std::vector<std::string>{"b", "c", "d", "e", "f", "g", "h", "a"}));
  for (char c = 'a'; c <= 'h'; ++c) {
    ISymbol* s = t->Find(std::string(1, c).c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetInt(), c);
  }
  // Replacing a value runs the growth test too, but finds nothing to do here.
  t->SetInt("a", 0);
  EXPECT_EQ(t->Count(), 8);
}

// Callers may keep an ISymbol pointer across later stores: growth changes the buckets, not the
// address of a symbol or its value.
TEST(SymTab, SymbolsDoNotMoveWhenTheTableGrows) {
  refptr<ISymTab> t = orv::CreateSymTab();
  ISymbol* first = t->SetString("first", "v");
  for (int i = 0; i < 500; ++i) t->SetInt(("n" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(t->Find("first"), first);
  EXPECT_STREQ(first->GetString(), "v");
}

// Bytes 0x80 and above count as negative in the hash: "\xE9" "a" goes to bucket 2 of 3 (as
// "b" does), where unsigned bytes would put it in bucket 1.
TEST(SymTab, HashTakesBytesAsSigned) {
  refptr<ISymTab> t = orv::CreateSymTab();
  // The literal is split because a hex escape swallows every hex digit after it, and "a" is one.
  // The bytes are -23 and 97, so h is -23 * 33 + 97 = -662, which as an unsigned 32-bit number
  // leaves 2 modulo 3. With 233 in place of -23, h would be 7786, which leaves 1.
  t->SetInt(
      "\xE9"
      "a",
      1);
  t->SetInt("b", 2);
  // The newest symbol leads its bucket, so "b" comes first when both share bucket 2. From bucket 1
  // the other name would be listed before "b".
  EXPECT_EQ(Names(t), (std::vector<std::string>{"b",
                                                "\xE9"
                                                "a"}));
}

// Storing a symbol's own string into it must copy before the old string is freed.
TEST(SymTab, SelfStoreOfAString) {
  refptr<ISymTab> t = orv::CreateSymTab();
  ISymbol* s = t->SetString("s", "self");
  t->SetString("s", s->GetString());
  EXPECT_STREQ(t->Find("s")->GetString(), "self");
  // Assigning a symbol to itself and setting a comment from itself overlap in the same way, so
  // they need the same order of copy and free.
  s->Assign(s);
  EXPECT_STREQ(s->GetString(), "self");
  s->SetComment("c");
  s->SetComment(s->GetComment());
  EXPECT_STREQ(s->GetComment(), "c");
}

// At 2 x buckets + 1 symbols the next store grows the table: copying a table onto itself must
// not walk it while it grows.
TEST(SymTab, CopyFromSelf) {
  refptr<ISymTab> t = orv::CreateSymTab();
  // Seven symbols in 3 buckets put the table exactly at that point: one more store would take it
  // to 7 buckets.
  for (char c = 'a'; c <= 'g'; ++c) t->SetString(std::string(1, c).c_str(), "v");
  t->Find("a")->SetComment("keep");
  t->CopyFrom(t);
  EXPECT_EQ(t->Count(), 7);
  EXPECT_STREQ(t->Find("g")->GetString(), "v");
  EXPECT_STREQ(t->Find("a")->GetComment(), "keep");
  t->CopyFrom(nullptr);
  EXPECT_EQ(t->Count(), 7);
}

// Each name is a case of its own: "i" changes type and takes the new comment, "s" changes type but
// keeps "kept" because its source has no comment, "p" is added, and "only" has no source and
// stays. That makes 4 symbols.
TEST(SymTab, CopyFromTakesValuesAndNonEmptyComments) {
  refptr<ISymTab> src = orv::CreateSymTab();
  int x = 0;
  src->SetInt("i", 1)->SetComment("new comment");
  src->SetString("s", "text");
  src->SetPtr("p", &x);
  refptr<ISymTab> dst = orv::CreateSymTab();
  dst->SetDouble("i", 9.0)->SetComment("old");
  dst->SetBool("s", true)->SetComment("kept");
  dst->SetInt("only", 4);
  dst->CopyFrom(src);
  EXPECT_EQ(dst->Count(), 4);
  EXPECT_EQ(dst->Find("i")->GetType(), SymInt);
  EXPECT_STREQ(dst->Find("i")->GetComment(), "new comment");
  EXPECT_STREQ(dst->Find("s")->GetString(), "text");
  EXPECT_STREQ(dst->Find("s")->GetComment(), "kept");
  EXPECT_EQ(dst->Find("p")->GetPtr(), &x);
  EXPECT_EQ(dst->Find("only")->GetInt(), 4);
}

// The library's own walks leave the reference count alone: a table nobody holds yet is not
// destroyed by being read.
TEST(SymTab, WalkingATableThatNobodyHoldsKeepsIt) {
  ISymTab* src = orv::CreateSymTab();  // count 0
  src->SetInt("a", 1);
  refptr<ISymTab> dst = orv::CreateSymTab();
  // A walk that took and dropped a reference would move the count 0, 1, 0 and delete src in the
  // middle of the test.
  dst->CopyFrom(src);
  EXPECT_EQ(orv::Diff(dst, src, nullptr), 0);
  EXPECT_EQ(src->Count(), 1);  // still alive
  // Raising the count to 1 and dropping it to 0 is what frees the table; without this pair it
  // would leak.
  src->AddRef();
  src->Release();
}

TEST(SymTab, CopyGivesEqualSymbolsWithCountZero) {
  refptr<ISymTab> src = orv::CreateSymTab();
  src->SetBool("b", true)->SetComment("cb");
  src->SetInt("i", -3);
  src->SetFloat("f", 0.1f);
  // NaN is unequal to itself under ==, so this entry shows that Equals does not compare doubles
  // that way.
  src->SetDouble("d", std::nan(""));
  src->SetString("s", "str")->SetComment("cs");
  src->SetString("null", nullptr);
  ISymTab* raw = orv::Copy(src);
  // The count is 1 here, 2 once the refptr joins and 1 again after raw lets go, which leaves copy
  // as the sole owner.
  EXPECT_EQ(raw->AddRef(), 1);
  refptr<ISymTab> copy = raw;
  raw->Release();
  EXPECT_EQ(copy->Count(), src->Count());
  for (std::string const& n : Names(src)) {
    SCOPED_TRACE(n);
    ISymbol* a = src->Find(n.c_str());
    ISymbol* b = copy->Find(n.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->Equals(a));
    EXPECT_STREQ(b->GetComment(), a->GetComment());
  }
  EXPECT_NE(copy->Find("s")->GetString(), src->Find("s")->GetString());
  // A null source gives an empty table rather than null, so the result can be used without a
  // check.
  refptr<ISymTab> empty = orv::Copy(nullptr);
  EXPECT_EQ(empty->Count(), 0);
}

// Assign returns true when the type stays and false when it changes, so false does not mean that
// nothing happened: value and comment are taken in both cases. A null source gives false too.
TEST(SymTab, AssignReportsTypeChange) {
  refptr<ISymTab> t = orv::CreateSymTab();
  ISymbol* a = t->SetInt("a", 1);
  ISymbol* b = t->SetInt("b", 2);
  b->SetComment("from b");
  EXPECT_TRUE(a->Assign(b));  // only the value changes
  EXPECT_EQ(a->GetInt(), 2);
  EXPECT_STREQ(a->GetComment(), "from b");
  ISymbol* s = t->SetString("s", "text");
  EXPECT_FALSE(a->Assign(s));  // Int -> String
  EXPECT_EQ(a->GetType(), SymString);
  EXPECT_STREQ(a->GetString(), "text");
  EXPECT_NE(a->GetString(), s->GetString());
  // CopyFrom differs here: it leaves the target's comment in place when the source has none.
  EXPECT_STREQ(a->GetComment(), "");  // an empty comment is taken too
  EXPECT_FALSE(a->Assign(b));         // String -> Int frees the string
  EXPECT_EQ(a->GetInt(), 2);
  EXPECT_FALSE(a->Assign(nullptr));
}

TEST(SymTab, Equals) {
  refptr<ISymTab> t = orv::CreateSymTab();
  int x = 0, y = 0;
  // Each row needs names of its own, since reusing one would overwrite the symbol of an earlier
  // row. The rows keep symbol pointers while 26 stores grow the table, which works because symbols
  // do not move.
  struct Case {
    char const* what;
    ISymbol* a;
    ISymbol* b;
    bool equal;
  } const cases[] = {
      {"bool same", t->SetBool("b1", true), t->SetBool("b2", true), true},
      {"bool other", t->SetBool("b3", true), t->SetBool("b4", false), false},
      {"int same", t->SetInt("i1", 5), t->SetInt("i2", 5), true},
      {"int vs float", t->SetInt("i3", 5), t->SetFloat("f0", 5.0f), false},
      {"float same", t->SetFloat("f1", 0.5f), t->SetFloat("f2", 0.5f), true},
      {"double other", t->SetDouble("d1", 0.5), t->SetDouble("d2", 0.25), false},
      {"double nan", t->SetDouble("d3", std::nan("")), t->SetDouble("d4", std::nan("")), true},
      {"string same", t->SetString("s1", "ab"), t->SetString("s2", "ab"), true},
      {"string other", t->SetString("s3", "ab"), t->SetString("s4", "abc"), false},
      {"null strings", t->SetString("s5", nullptr), t->SetString("s6", nullptr), true},
      {"null vs empty", t->SetString("s7", nullptr), t->SetString("s8", ""), false},
      {"ptr same", t->SetPtr("p1", &x), t->SetPtr("p2", &x), true},
      {"ptr other", t->SetPtr("p3", &x), t->SetPtr("p4", &y), false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a->Equals(c.b), c.equal);
    // Both directions are checked so that Equals stays symmetric, for instance for a null string
    // against an empty one.
    EXPECT_EQ(c.b->Equals(c.a), c.equal);
  }
  EXPECT_FALSE(cases[0].a->Equals(nullptr));
}

// Diff counts the names present in both tables whose type or value differs, here "type" and
// "value", hence 2. "onlyA" and "onlyB" are not counted, so a result of 0 does not prove that two
// tables hold the same names.
TEST(SymTab, Diff) {
  refptr<ISymTab> a = orv::CreateSymTab();
  refptr<ISymTab> b = orv::CreateSymTab();
  a->SetInt("same", 1);
  b->SetInt("same", 1);
  a->SetInt("type", 1);
  b->SetDouble("type", 1.0)->SetComment("b's comment");
  a->SetString("value", "x");
  b->SetString("value", "y");
  a->SetInt("onlyA", 1);
  b->SetInt("onlyB", 1);
  EXPECT_EQ(orv::Diff(a, b, nullptr), 2);
  ISymTab* out = nullptr;
  EXPECT_EQ(orv::Diff(a, b, &out), 2);
  ASSERT_NE(out, nullptr);
  // Unlike CreateSymTab and Copy, Diff hands out its table with a reference already taken, so
  // wrapping it makes 2 and one must be given back. The table holds b's side of each difference,
  // comment included.
  refptr<ISymTab> hold = out;
  EXPECT_EQ(out->Release(), 1);  // the caller's reference plus the refptr's
  EXPECT_EQ(out->Count(), 2);
  EXPECT_EQ(out->Find("type")->GetType(), SymDouble);
  EXPECT_STREQ(out->Find("type")->GetComment(), "b's comment");
  EXPECT_STREQ(out->Find("value")->GetString(), "y");
  EXPECT_EQ(out->Find("same"), nullptr);
  EXPECT_EQ(out->Find("onlyB"), nullptr);

  // The start value is a real pointer, so the last check proves that the -1 path leaves the out
  // argument as it was.
  ISymTab* probe = a.Get();
  EXPECT_EQ(orv::Diff(nullptr, b, &probe), -1);
  EXPECT_EQ(orv::Diff(a, nullptr, &probe), -1);
  EXPECT_EQ(probe, a.Get());
}

TEST(SymTab, QueryInterface) {
  refptr<ISymTab> t = orv::CreateSymTab();
  orv::IID const unknownIid = {0x12345678u, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Pointing out at itself gives it a non-null start value, so the null check below proves that a
  // failed query clears it.
  void* out = &out;
  EXPECT_EQ(t->QueryInterface(orv::IID_ISymTab, nullptr), orv::kComNullPointer);
  EXPECT_LT(t->QueryInterface(unknownIid, &out), 0);  // negative as a 32-bit status
  EXPECT_EQ(t->QueryInterface(unknownIid, &out), orv::kComNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(orv::kComNoInterface), 0x80000004u);
  EXPECT_EQ(static_cast<uint32_t>(orv::kComNullPointer), 0x80000005u);

  ASSERT_EQ(t->QueryInterface(orv::IID_ISymTab, &out), orv::kComOk);
  EXPECT_EQ(out, static_cast<void*>(t.Get()));
  EXPECT_EQ(t->Release(), 1);  // QueryInterface took a reference

  // t holds 1 and the query adds 1, so AddRef through the other interface gives 3. The two
  // releases bring the shared count back to t's single reference.
  ASSERT_EQ(t->QueryInterface(orv::IID_IUnknown, &out), orv::kComOk);
  auto* unk = static_cast<orv::IUnknown*>(out);
  EXPECT_NE(static_cast<void*>(unk), static_cast<void*>(t.Get()));  // the separate face
  EXPECT_EQ(unk->AddRef(), 3);                                      // counts the table's
  EXPECT_EQ(unk->Release(), 2);
  EXPECT_EQ(unk->Release(), 1);

  // A new iterator already carries one reference for the caller, unlike a new table. Each
  // successful query below adds one that is released right after, so the final Release reaches 0.
  ISymTabIterator* it = nullptr;
  ASSERT_TRUE(t->CreateIterator(&it));
  EXPECT_EQ(it->QueryInterface(orv::IID_ISymTab, &out), orv::kComNoInterface);
  EXPECT_EQ(it->QueryInterface(orv::IID_ISymTabIterator, nullptr), orv::kComNullPointer);
  ASSERT_EQ(it->QueryInterface(orv::IID_ISymTabIterator, &out), orv::kComOk);
  EXPECT_EQ(out, static_cast<void*>(it));
  EXPECT_EQ(it->Release(), 1);
  ASSERT_EQ(it->QueryInterface(orv::IID_IUnknown, &out), orv::kComOk);
  EXPECT_EQ(static_cast<orv::IUnknown*>(out)->Release(), 1);
  EXPECT_EQ(it->Release(), 0);
  EXPECT_FALSE(t->CreateIterator(nullptr));

  // The comparison runs over the raw bytes, so the memory layout of IID has to match the COM
  // identifier of IUnknown, not just its field values.
  orv::IID const iunknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_EQ(std::memcmp(&orv::IID_IUnknown, &iunknown, sizeof iunknown), 0);
}

// The count is 1 after AddRef, 2 with the iterator and 1 after Release. From then on t may be used
// only while the iterator lives.
TEST(SymTab, IteratorHoldsItsTable) {
  ISymTab* t = orv::CreateSymTab();
  t->AddRef();
  t->SetInt("x", 1);
  ISymTabIterator* it = nullptr;
  ASSERT_TRUE(t->CreateIterator(&it));
  EXPECT_EQ(t->Release(), 1);  // the iterator's reference remains
  ASSERT_TRUE(it->IsValid());
  EXPECT_STREQ(it->GetName(), "x");
  EXPECT_EQ(it->GetSymbol()->GetInt(), 1);
  it->Next();
  EXPECT_FALSE(it->IsValid());
  it->Next();  // past the end: nothing
  EXPECT_FALSE(it->IsValid());
  // First rewinds an iterator that has run off the end, so one iterator can serve several walks.
  it->First();
  EXPECT_TRUE(it->IsValid());
  it->Release();  // frees the table too
}

// Indices 0 to 5 name the types; 6, negative and larger values give "Unknown" rather than null.
TEST(SymTab, TypeNames) {
  char const* expected[] = {"Bool", "Int", "Float", "Double", "String", "Pointer", "Unknown"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(orv::SymbolTypeName(i), expected[i]);
  EXPECT_STREQ(orv::SymbolTypeName(-1), "Unknown");
  EXPECT_STREQ(orv::SymbolTypeName(7), "Unknown");
}

// A table of another implementation (here one that forwards to ours): the library walks it
// through its iterator.
class ForwardingTab final : public ISymTab {
 public:
  // m_inner takes a reference, so the inner table lives at least as long as the wrapper. The
  // wrapper's own count starts at 0, as for library tables, and the first refptr raises it to 1.
  explicit ForwardingTab(ISymTab* inner) : m_inner(inner) {}
  orv::ComStatus QueryInterface(orv::IID const& iid, void** out) override {
    return m_inner->QueryInterface(iid, out);
  }
  int AddRef() override { return ++m_refs; }
  // The count is copied to n first because m_refs is gone after the delete. The object must
  // therefore come from new.
  int Release() override {
    int n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  ISymbol* Find(char const* n) override { return m_inner->Find(n); }
  bool Remove(char const* n) override { return m_inner->Remove(n); }
  ISymbol* SetBool(char const* n, bool v) override { return m_inner->SetBool(n, v); }
  ISymbol* SetInt(char const* n, int v) override { return m_inner->SetInt(n, v); }
  ISymbol* SetDouble(char const* n, double v) override { return m_inner->SetDouble(n, v); }
  ISymbol* SetFloat(char const* n, float v) override { return m_inner->SetFloat(n, v); }
  ISymbol* SetString(char const* n, char const* v) override { return m_inner->SetString(n, v); }
  ISymbol* SetPtr(char const* n, void* v) override { return m_inner->SetPtr(n, v); }
  void Clear() override { m_inner->Clear(); }
  void CopyFrom(ISymTab* other) override { m_inner->CopyFrom(other); }
  int Count() override { return m_inner->Count(); }
  // The iterator belongs to the inner table and so keeps that table alive, not this wrapper.
  bool CreateIterator(ISymTabIterator** out) override { return m_inner->CreateIterator(out); }
  ~ForwardingTab() override = default;

 private:
  refptr<ISymTab> m_inner;
  int m_refs = 0;
};

// The inner table is changed behind the wrapper: Diff gives 0 after the copy, 1 once "i" goes from
// 3 to 4, and CopyFrom then brings the 4 across.
TEST(SymTab, OtherImplementationsAreWalkedThroughTheirIterator) {
  refptr<ISymTab> inner = orv::CreateSymTab();
  inner->SetString("s", "v")->SetComment("c");
  inner->SetInt("i", 3);
  refptr<ISymTab> other = new ForwardingTab(inner);
  refptr<ISymTab> copy = orv::Copy(other);
  EXPECT_EQ(copy->Count(), 2);
  EXPECT_STREQ(copy->Find("s")->GetComment(), "c");
  EXPECT_EQ(orv::Diff(copy, other, nullptr), 0);
  inner->SetInt("i", 4);
  EXPECT_EQ(orv::Diff(copy, other, nullptr), 1);
  copy->CopyFrom(other);
  EXPECT_EQ(copy->Find("i")->GetInt(), 4);
}

// Every allocation of a run of stores fails in turn: the table keeps every symbol stored
// before the failure, growth included, and goes on working.
TEST(SymTab, AllocationFailureLeavesTheTableValid) {
  // n picks the allocation that fails in this round. The loop ends with the first n larger than
  // the number of allocations the 40 stores make, since nothing fails then.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    orv::memtest::MemoryHooksGuard guard;
    // The table is created before the failure is armed, so its own creation cannot fail. Declared
    // after the guard, it is also destroyed before it.
    refptr<ISymTab> t = orv::CreateSymTab();
    int stored = 0;
    bool failed = false;
    orv::memtest::FailNthAllocation(n);
    try {
      for (int i = 0; i < 40; ++i) {
        t->SetString(("name" + std::to_string(i)).c_str(), "v");
        // Reached only when the store has returned, so the store that throws is not counted and
        // Count must not include it either.
        ++stored;
      }
    } catch (orv::MemErrorX const&) {
      failed = true;
    }
    // Failures are switched off before the checks because those allocate too: Names builds an
    // iterator, and "after" needs a new symbol.
    orv::memtest::ClearAllocationFailures();
    EXPECT_EQ(t->Count(), stored);
    for (int i = 0; i < stored; ++i)
      EXPECT_NE(t->Find(("name" + std::to_string(i)).c_str()), nullptr);
    EXPECT_EQ(int(Names(t).size()), stored);
    t->SetInt("after", 1);
    EXPECT_EQ(t->Count(), stored + 1);
    if (!failed) break;
  }
}

}  // namespace
