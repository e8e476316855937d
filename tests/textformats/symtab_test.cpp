/*
 * Checks SymTab, a wrapper that holds an ISymTab and adds typed getters, rename, bulk copy and
 * remove, and reading and writing of text. The tests work on two layers of one object: the arrow
 * reaches the table's own methods and the dot the wrapper's, so what one stores the other reads.
 * Getters that fail throw an ErrorX, which ErrorOf turns into text for comparison. Assigning or
 * reading can put another table into the wrapper, so symbols are looked up afresh afterwards.
 */
#include <orv/core/errorx.h>
#include <orv/core/refptr.h>
#include <orv/textformats/globvars.h>
#include <orv/textformats/symtab.h>

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace {

using orv::SymTab;

// Runs f and returns the message of the ErrorX it throws, or a fixed text when it returns
// normally. Exceptions of other types pass through and fail the test.
std::string ErrorOf(std::function<void()> const& f) {
  try {
    f();
  } catch (orv::ErrorX const& e) {
    return std::string(e.message.GetChars());
  }
  return "(no error)";
}

// The getter families over every asked type, against a symbol that is absent, of that type, or
// of another type.
TEST(SymTabWrapper, GetterMatrix) {
  // Six types times three states give 18 rounds. Each round tries three getter families in a fixed
  // order: the throwing ones, those that fill a variable, and the defaulting ones. The last family
  // stores into the table, so it has to come after the others.
  int target = 0;
  for (int asked = SymBool; asked <= SymPointer; ++asked) {
    for (int state = 0; state < 3; ++state) {  // 0 absent, 1 same type, 2 other type
      SCOPED_TRACE(testing::Message() << "type " << asked << " state " << state);
      SymTab t;
      if (state == 1) {
        switch (asked) {
          case SymBool:
            t->SetBool("n", true);
            break;
          case SymInt:
            t->SetInt("n", 42);
            break;
          case SymFloat:
            t->SetFloat("n", 1.5f);
            break;
          case SymDouble:
            t->SetDouble("n", 2.5);
            break;
          case SymString:
            t->SetString("n", "text");
            break;
          case SymPointer:
            t->SetPtr("n", &target);
            break;
        }
      }
      // String serves as the wrong type for every asked type but String itself, where Int takes
      // its place.
      int const otherType = asked == SymString ? SymInt : SymString;
      if (state == 2) {
        if (otherType == SymInt) {
          t->SetInt("n", 7);
        } else {
          t->SetString("n", "s");
        }
        t->Find("n")->SetComment("kept");
      }
      // In states 0 and 2 the getter throws before its expectation is evaluated, so the values in
      // the switch matter for state 1 alone.
      std::string const err = ErrorOf([&] {
        switch (asked) {
          case SymBool:
            EXPECT_TRUE(t.getbool("n"));
            break;
          case SymInt:
            EXPECT_EQ(t.getint("n"), 42);
            break;
          case SymFloat:
            EXPECT_EQ(t.getfloat("n"), 1.5f);
            break;
          case SymDouble:
            EXPECT_EQ(t.getdouble("n"), 2.5);
            break;
          case SymString:
            EXPECT_STREQ(t.getstr("n"), "text");
            break;
          case SymPointer:
            EXPECT_EQ(t.getptr("n"), &target);
            break;
        }
      });
      if (state == 0) {
        EXPECT_EQ(err, "SymTab::get: Symbol <n> not defined");
      } else if (state == 1) {
        EXPECT_EQ(err, "(no error)");
      } else {
        // With asked 1 and otherType 4, for example, the text ends in "type 4(String): Requested
        // type 1(Int)": the stored type comes first, then the asked one.
        std::string expected = "SymTab::get: Symbol <n>, type " + std::to_string(otherType) + "(" +
                               orv::SymbolTypeName(otherType) + "): Requested type " +
                               std::to_string(asked) + "(" + orv::SymbolTypeName(asked) + ")";
        EXPECT_EQ(err, expected);
      }

      bool const found = state == 1;
      // The start values differ from the stored ones, so a getter that returns false but still
      // writes to its variable is caught.
      bool b = false;
      int i = -1;
      float f = -1;
      double d = -1;
      char const* s = "untouched";
      orv::cstring cs("untouched");
      void* p = nullptr;
      switch (asked) {
        case SymBool:
          EXPECT_EQ(t.getbool("n", b), found);
          EXPECT_EQ(b, found);
          break;
        case SymInt:
          EXPECT_EQ(t.getint("n", i), found);
          EXPECT_EQ(i, found ? 42 : -1);
          break;
        case SymFloat:
          EXPECT_EQ(t.getfloat("n", f), found);
          EXPECT_EQ(f, found ? 1.5f : -1);
          break;
        case SymDouble:
          EXPECT_EQ(t.getdouble("n", d), found);
          EXPECT_EQ(d, found ? 2.5 : -1);
          break;
        case SymString:
          EXPECT_EQ(t.getstr("n", s), found);
          EXPECT_STREQ(s, found ? "text" : "untouched");
          EXPECT_EQ(t.getstr("n", cs), found);
          EXPECT_EQ(cs, found ? "text" : "untouched");
          break;
        case SymPointer:
          EXPECT_EQ(t.getptr("n", p), found);
          EXPECT_EQ(p, found ? &target : nullptr);
          break;
      }

      // Defaulting: the stored value when present with the type, else the default, stored.
      char const* dflt = "default";
      int other = 0;
      switch (asked) {
        case SymBool:
          EXPECT_EQ(t.xgetbool("n", false), found);
          break;
        case SymInt:
          EXPECT_EQ(t.xgetint("n", 9), found ? 42 : 9);
          break;
        case SymFloat:
          EXPECT_EQ(t.xgetfloat("n", 9.5f), found ? 1.5f : 9.5f);
          break;
        case SymDouble:
          EXPECT_EQ(t.xgetdouble("n", 9.5), found ? 2.5 : 9.5);
          break;
        case SymString:
          if (found) {
            EXPECT_STREQ(t.xgetstr("n", dflt), "text");
          } else {
            // The returned pointer is the default itself, not the table's copy, so it is valid
            // only as long as the caller's string.
            EXPECT_EQ(t.xgetstr("n", dflt), dflt);  // the caller's pointer
          }
          break;
        case SymPointer:
          EXPECT_EQ(t.xgetptr("n", &other), found ? &target : &other);
          break;
      }
      // Whatever the start state, the symbol now exists with the asked type. In state 2 the
      // default replaced a value of another type, and the comment survived that.
      ISymbol* sym = t->Find("n");
      ASSERT_NE(sym, nullptr);
      EXPECT_EQ(sym->GetType(), asked);
      EXPECT_STREQ(sym->GetComment(), state == 2 ? "kept" : "");
    }
  }
}

TEST(SymTabWrapper, NullNameInMessages) {
  SymTab t;
  EXPECT_EQ(ErrorOf([&] { t.getint(nullptr); }), "SymTab::get: Symbol <> not defined");
}

TEST(SymTabWrapper, HoldsOneReferenceAndNeverNull) {
  ISymTab* raw = orv::CreateSymTab();
  {
    // The wrapper raises the count from 0 to 1, which is why the next AddRef gives 2.
    SymTab a(raw);
    EXPECT_EQ(raw->AddRef(), 2);
    EXPECT_EQ(raw->Release(), 1);
    SymTab b(a);  // shares the table
    EXPECT_EQ(b.GetTable(), raw);
    // The cast selects assignment from a table pointer. b lets go of raw here, and a still holds
    // it.
    b = static_cast<ISymTab*>(nullptr);  // a new table, never null
    EXPECT_NE(b.GetTable(), nullptr);
    EXPECT_NE(b.GetTable(), raw);
    b = a;
    EXPECT_EQ(b.GetTable(), raw);
    // a and b hold one reference each, so AddRef gives 3. After the matching Release the two
    // wrappers free the table at the end of the block, and raw is dangling from there on.
    a = raw;  // the same table: nothing changes
    EXPECT_EQ(raw->AddRef(), 3);
    raw->Release();
  }
  SymTab fresh(nullptr);
  EXPECT_EQ(fresh->Count(), 0);
}

TEST(SymTabWrapper, Rename) {
  // Renaming onto an existing name drops the symbol that was there, so the count falls from 2 to 1
  // and type, value and comment are those of "a". A missing source returns false and leaves both
  // symbols.
  struct Case {
    char const* what;
    char const* from;
    char const* to;
    bool result;
    int count;
  } const cases[] = {
      {"to a new name", "a", "c", true, 2},
      {"onto an existing name", "a", "b", true, 1},
      {"missing name", "x", "c", false, 2},
      {"to its own name", "a", "a", true, 2},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    SymTab t;
    t->SetString("a", "value")->SetComment("a's");
    t->SetInt("b", 2)->SetComment("b's");
    EXPECT_EQ(t.rename(c.from, c.to), c.result);
    EXPECT_EQ(t->Count(), c.count);
    if (c.result) {
      ISymbol* s = t->Find(c.to);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->GetType(), SymString);
      EXPECT_STREQ(s->GetString(), "value");
      EXPECT_STREQ(s->GetComment(), "a's");
      // When a symbol is renamed to its own name it must still be found, so the old name is
      // expected to be gone only if the two differ.
      if (std::string(c.from) != c.to) {
        EXPECT_EQ(t->Find(c.from), nullptr);
      }
    }
  }
}

TEST(SymTabWrapper, RemoveAndCopyDataFrom) {
  SymTab t;
  t->SetInt("a", 1);
  t->SetInt("b", 2);
  t->SetInt("c", 3);
  SymTab other;
  other->SetDouble("a", 1.0)->SetComment("from other");
  other->SetInt("b", 20);
  other->SetInt("z", 0);
  // Without a source every symbol of t counts as missing, hence 3.
  EXPECT_EQ(t.CopyDataFrom(nullptr), 3);
  // c is missing from other (1), a changes type (1), b only its value.
  EXPECT_EQ(t.CopyDataFrom(other), 2);
  EXPECT_EQ(t->Find("a")->GetType(), SymDouble);
  EXPECT_STREQ(t->Find("a")->GetComment(), "from other");
  EXPECT_EQ(t->Find("b")->GetInt(), 20);
  EXPECT_EQ(t->Find("z"), nullptr);
  EXPECT_EQ(t.CopyDataFrom(t), 0);

  EXPECT_EQ(t.remove(nullptr), 0);
  // Symbols are removed by name whatever their type or value, and the result is the number that
  // were really removed.
  EXPECT_EQ(t.remove(other), 2);  // a and b; z is not there
  EXPECT_EQ(t->Count(), 1);
  EXPECT_EQ(t.remove(t), 1);  // itself: emptied
  EXPECT_EQ(t->Count(), 0);
}

TEST(SymTabWrapper, ReadOrWriteRoundTrip) {
  SymTab t;
  orv::cstring s("text");
  int i = -5;
  float f = 0.25f;
  // This value is far below the range of float and would become 0 there, so the round trip shows
  // that doubles are not narrowed on the way.
  double d = 1e-300;
  bool b = true;
  // The last argument gives the direction: false stores the variable in the table, true loads the
  // variable from it.
  EXPECT_TRUE(orv::ReadOrWrite(t, "s", s, false));
  EXPECT_TRUE(orv::ReadOrWrite(t, "i", i, false));
  EXPECT_TRUE(orv::ReadOrWrite(t, "f", f, false));
  EXPECT_TRUE(orv::ReadOrWrite(t, "d", d, false));
  EXPECT_TRUE(orv::ReadOrWrite(t, "b", b, false));
  orv::cstring s2;
  int i2 = 0;
  float f2 = 0;
  double d2 = 0;
  bool b2 = false;
  EXPECT_TRUE(orv::ReadOrWrite(t, "s", s2, true));
  EXPECT_TRUE(orv::ReadOrWrite(t, "i", i2, true));
  EXPECT_TRUE(orv::ReadOrWrite(t, "f", f2, true));
  EXPECT_TRUE(orv::ReadOrWrite(t, "d", d2, true));
  EXPECT_TRUE(orv::ReadOrWrite(t, "b", b2, true));
  EXPECT_EQ(s2, "text");
  EXPECT_EQ(i2, -5);
  EXPECT_EQ(f2, 0.25f);
  EXPECT_EQ(d2, 1e-300);
  EXPECT_TRUE(b2);
  EXPECT_FALSE(orv::ReadOrWrite(t, "i", d2, true));  // wrong type: false, untouched
  EXPECT_EQ(d2, 1e-300);
  EXPECT_FALSE(orv::ReadOrWrite(t, "missing", i2, true));
  // A null string counts as found: the call returns true and replaces "x" with an empty string.
  t->SetString("null", nullptr);
  s2 = "x";
  EXPECT_TRUE(orv::ReadOrWrite(t, "null", s2, true));
  EXPECT_EQ(s2, "");
}

TEST(SymTabWrapper, Streams) {
  SymTab t;
  t->SetInt("old", 1);
  std::istringstream failed("int a 1\nend_vars\n");
  failed.setstate(std::ios::failbit);
  t.read(failed);
  EXPECT_EQ(t->Count(), 0);  // a new, empty table

  std::istringstream in("#c\nint a 1\nstring b x\nend_vars\n");
  t.read(in);
  EXPECT_EQ(t->Count(), 2);
  // append merges into the current table: "a" turns from int to double and takes the comment
  // "new", "b" is not mentioned and stays, and "c" is added, which makes 3.
  std::istringstream more("#new\ndouble a 2\nint c 3\nend_vars\n");
  t->Find("b")->SetComment("b stays");
  t.append(more);
  EXPECT_EQ(t->Count(), 3);
  EXPECT_EQ(t->Find("a")->GetType(), SymDouble);
  EXPECT_STREQ(t->Find("a")->GetComment(), "new");
  EXPECT_STREQ(t->Find("b")->GetComment(), "b stays");
}

TEST(SymTabWrapper, Files) {
  orv::test::TempDir dir;
  std::string const path = dir.Path("vars.txt");
  SymTab t;
  t->SetInt("keep", 1);
  // A missing file differs from a failed stream, which leaves an empty table.
  t.read(dir.Path("missing.txt").c_str());  // cannot be opened: unchanged
  EXPECT_EQ(t->Count(), 1);
  orv::test::WriteFileBytes(path, "\nint half 1\n");  // incomplete: unchanged
  t.read(path.c_str());
  EXPECT_NE(t->Find("keep"), nullptr);
  t.append(path.c_str());
  EXPECT_EQ(t->Find("half"), nullptr);

  // The space inside the value has to survive writing and reading.
  t->SetString("name", "a b");
  ASSERT_TRUE(t.write(path.c_str(), nullptr));
  SymTab back;
  back.read(path.c_str());
  EXPECT_EQ(orv::Diff(t, back, nullptr), 0);
  // Diff passes over names that only one table holds, so the count is checked as well to catch a
  // lost or extra symbol.
  EXPECT_EQ(back->Count(), 2);
  SymTab extra;
  extra->SetInt("extra", 5);
  extra.append(path.c_str());
  // "extra" stays beside the two symbols from the file, "keep" and "name".
  EXPECT_EQ(extra->Count(), 3);
  EXPECT_FALSE(t.write(dir.Path("no/such/dir/vars.txt").c_str(), nullptr));
}

// Both calls give the same object, so a symbol set through one pointer shows up through the other.
// The probe is removed at the end because the table outlives this test and others in the process
// would see it.
TEST(SymTabWrapper, ProcessWideTable) {
  SymTab* a = orv::getsymtab();
  EXPECT_EQ(a, orv::getsymtab());
  a->GetTable()->SetInt("probe", 1);
  EXPECT_NE(orv::getsymtab()->GetTable()->Find("probe"), nullptr);
  a->GetTable()->Remove("probe");
}

}  // namespace
