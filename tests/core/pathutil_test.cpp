/*
 * Checks path helpers, message formatting and the temporary string pool by comparing results with
 * fixed texts, most of them in tables of cases. Functions that return views go through one
 * checker, which also verifies that the result points into its argument; owned strings are
 * converted to std::string and compared by value. Expected values for the working directory and
 * the executable come from the operating system at run time. Pool tests run on new threads,
 * because the pool belongs to a thread and strings left by earlier tests would change the order in
 * which strings are lent.
 */
#include <orv/core/pathutil.h>

#include <orv/core/cstring.h>
#include <orv/core/manip.h>
#include <orv/core/threaddata.h>
#include <orv/platform/win32_module.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A view may have null chars, as GetFileExt returns when there is no extension; it becomes "" so
// that it compares equal to an empty expectation.
std::string S(orv::strptr v) { return std::string(v.chars ? v.chars : "", v.length); }
// Passing the length keeps embedded zero characters, which the FormatMsg case with "a\0b" depends
// on.
std::string S(orv::cstring const& c) { return std::string(c.GetChars(), c.GetLength()); }

struct ViewCase {
  char const* path;
  char const* expect;
};

// Bounds are checked for non-empty results only, since an empty one may carry a null pointer
// instead of a position in the input.
void CheckViews(orv::strptr (*fn)(orv::strptr), std::initializer_list<ViewCase> cases) {
  for (ViewCase const& c : cases) {
    SCOPED_TRACE(c.path);
    orv::strptr in(c.path);
    orv::strptr out = fn(in);
    EXPECT_EQ(S(out), c.expect);
    // A view into the argument, never a copy.
    if (out.length > 0) {
      EXPECT_GE(out.chars, in.chars);
      EXPECT_LE(out.chars + out.length, in.chars + in.length);
    }
  }
}

TEST(PathViewTest, GetFileName) {
  // Both the directory and the last extension are cut. In "a.b.c" only ".c" goes, while in
  // ".profile" the leading dot already starts the extension and leaves an empty name.
  CheckViews(orv::GetFileName, {{"dir/a.b.txt", "a.b"},
                                {"dir\\a.b.txt", "a.b"},
                                {"D:\\dir.d\\file", "file"},
                                {".profile", ""},
                                {"a.b.c", "a.b"},
                                {"dir\\sub/x.jpg", "x"},
                                {"", ""},
                                {"dir/", ""},
                                {"D:file.x", "D:file"}});  // ':' is an ordinary character
}

TEST(PathViewTest, GetFileExt) {
  // The extension includes its dot, so "file." gives ".". A dot before the last separator belongs
  // to a directory and doesn't count.
  CheckViews(orv::GetFileExt,
             {{"D:\\a.b\\c", ""}, {"x.tar.gz", ".gz"}, {"a/b.c/d", ""}, {"file.", "."}, {"", ""}});
  // CheckViews can't tell a null view from an empty one, so the null pointer is checked here
  // directly.
  orv::strptr none = orv::GetFileExt("a.b/c");
  EXPECT_EQ(none.chars, nullptr);
  EXPECT_EQ(none.length, 0);
}

TEST(PathViewTest, GetFilePathStripExtStripDirName) {
  // The directory part keeps its final separator, so GetFilePath and StripDirName together make up
  // the whole path: "a/b/" and "c.txt".
  CheckViews(
      orv::GetFilePath,
      {{"file.txt", ""}, {"a/b/c.txt", "a/b/"}, {"a\\b/c", "a\\b/"}, {"D:file", ""}, {"/x", "/"}});
  orv::strptr p("file.txt");
  EXPECT_EQ(orv::GetFilePath(p).chars, p.chars);  // empty, at the path's start
  CheckViews(orv::StripExt, {{"a/b.txt", "a/b"}, {"a.d/b", "a.d/b"}, {"a.b.c", "a.b"}});
  CheckViews(orv::StripDirName, {{"a/b/c.txt", "c.txt"}, {"c", "c"}, {"a/", ""}, {"a\\b", "b"}});
}

TEST(PathViewTest, StripDirComponent) {
  // All trailing separators go first, then the last name; separators before that name stay.
  // "/a//b//" shrinks to "/a//b" and then to "/a//".
  CheckViews(orv::StripDirComponent, {{"D:\\a\\b\\", "D:\\a\\"},
                                      {"\\\\", ""},
                                      {"/a/b", "/a/"},
                                      {"a", ""},
                                      {"/x", "/"},
                                      {"/a//b//", "/a//"},
                                      {"", ""}});
}

TEST(PathTextTest, GetLastDirComponent) {
  struct Case {
    char const* path;
    // Unlike in StripDirComponent, just one trailing separator is skipped, so "a/b//" gives an
    // empty name. A name with no directory before it, as in "b" or "\\b", also gives an empty
    // result.
    char const* expect;
  } const cases[] = {{"D:\\a\\b\\", "b"}, {"\\b", ""},   {"b", ""},      {"/home/u", "u"},
                     {"/home/u/", "u"},   {"a/b//", ""}, {"x\\y/z", "z"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(S(orv::GetLastDirComponent(c.path)), c.expect);
  }
}

TEST(PathTextTest, JoinAndReplace) {
  struct Case {
    char const* a;
    char const* b;
    char const* expect;
  };
  // A '/' is inserted unless the first part is empty or already ends in a separator of either
  // kind. A second part that starts with a separator replaces the first altogether.
  Case const joins[] = {{"D:\\x", "y.txt", "D:\\x/y.txt"},
                        {"D:\\x\\", "y.txt", "D:\\x\\y.txt"},
                        {"/x/", "y.txt", "/x/y.txt"},
                        {"/x", "/y", "/y"},
                        {"/x", "\\y", "\\y"},
                        {"/x", "", "/x/"},
                        {"", "a", "a"},
                        {"/x", "E:\\y", "/x/E:\\y"}};  // a drive letter is no root here
  for (auto const& c : joins) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    EXPECT_EQ(S(orv::DirFileJoin(c.a, c.b)), c.expect);
  }
  EXPECT_EQ(S(orv::ReplaceFileName("a/b/c.txt", "d.jpg")), "a/b/d.jpg");
  EXPECT_EQ(S(orv::ReplaceFileName("c.txt", "d")), "d");
  // Only the extension of the second argument is used: "x.jpg" contributes ".jpg", and "jpg",
  // having no dot, contributes nothing, so the old extension is simply removed.
  Case const exts[] = {{"a\\b.txt", ".jpg", "a\\b.jpg"},
                       {"a\\b", ".jpg", "a\\b.jpg"},
                       {"a/b.txt", "x.jpg", "a/b.jpg"},
                       {"a/b.txt", "jpg", "a/b"},
                       {"a.d/b", ".x", "a.d/b.x"}};
  for (auto const& c : exts) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    EXPECT_EQ(S(orv::ReplaceExt(c.a, c.b)), c.expect);
  }
}

TEST(PathTextTest, AbsolutePathQ) {
  // The first character alone decides: either separator makes a path absolute, and a drive prefix
  // doesn't, in line with DirFileJoin appending "E:\\y".
  EXPECT_TRUE(orv::AbsolutePathQ("/x"));
  EXPECT_TRUE(orv::AbsolutePathQ("\\x"));
  EXPECT_FALSE(orv::AbsolutePathQ(":x"));
  EXPECT_FALSE(orv::AbsolutePathQ("c:x"));
  EXPECT_FALSE(orv::AbsolutePathQ("c:\\x"));
  EXPECT_FALSE(orv::AbsolutePathQ("1:x"));
  EXPECT_FALSE(orv::AbsolutePathQ("ab"));
  EXPECT_FALSE(orv::AbsolutePathQ(""));
}

// Directories common to both paths are dropped, each directory left in `from` becomes "../", and
// the rest of `to` follows. From "/d/x/y/z.dat" to "/d/x/w/f.jpg", "/d/x" is shared, y gives one
// "../", and "w/f.jpg" is appended.
TEST(PathTextTest, GetRelativePath) {
  // Forty nested directories give a long common prefix, used below both with and without a
  // differing directory after it.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "/dir" + std::to_string(i);
  struct Case {
    std::string from, to, expect;
  } const cases[] = {
      {"/d/x/y/z.dat", "/d/x/w/f.jpg", "../w/f.jpg"},
      {"/d/x/m.simp", "/d/x/tex/t.jpg", "tex/t.jpg"},
      {"/d/x/m.simp", "/e/t.jpg", "/e/t.jpg"},   // another root: the path itself
      {"/d/x/m.simp", "/d/x/m.simp", "m.simp"},  // the same file ends the comparison
      {"", "", ""},
      {"m.simp", "tex/t.jpg", "tex/t.jpg"},
      {"a/b/m.simp", "a/c/t.jpg", "../c/t.jpg"},
      {"a\\b\\m.simp", "a/b/t.jpg", "t.jpg"},  // the two separators are alike
      {"/a/b/m", "/a/b/m/x", "m/x"},           // the file name of `from` is no directory
      {"/a/B/m", "/a/b/t", "../b/t"},          // names are case-sensitive
      {"/a/b/", "/a/b/c.jpg", "c.jpg"},
      {"x/m.simp", "/t.jpg", "/t.jpg"},
      {"/m.simp", "/t.jpg", "/t.jpg"},
      {"a/b/c/m", "a/t", "../../t"},
      {"a/b/m", "a/b", ""},
      {"/d/x/m.simp", "/d/x/sub\\t.jpg", "sub\\t.jpg"},  // the rest of `to` is kept as it is
      {deep + "/m.simp", deep + "/tex/t.jpg", "tex/t.jpg"},
      {deep + "/a/m.simp", deep + "/b/t.jpg", "../b/t.jpg"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    EXPECT_EQ(S(orv::GetRelativePath(c.from.c_str(), c.to.c_str())), c.expect);
  }
}

TEST(PathTextTest, GetPathFromURL) {
  struct Case {
    char const* url;
    char const* expect;
  } const cases[] = {{"FILE:///D:/x.jpg", "D:/x.jpg"},
                     {"file://", "file://"},  // 7 characters: unchanged
                     {"file:///home/u/t.jpg", "/home/u/t.jpg"},
                     {"File:////srv/t.jpg", "/srv/t.jpg"},
                     {"/abs", "/abs"},
                     {"//x", "/x"},
                     {"rel/x", "rel/x"},
                     {"file:///C:", "C:"},
                     {"file://host/x", "host/x"},
                     {"", ""}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(S(orv::GetPathFromURL(c.url)), c.expect);
  }
}

// Returns an empty string if getcwd fails, for instance when the path doesn't fit the buffer; the
// caller must check for that.
std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

TEST(PathSystemTest, GetFullPath) {
  std::string cwd = Cwd();
  ASSERT_FALSE(cwd.empty());
  // In the root directory the prefix must be empty, or the expected text would be "//b" instead of
  // "/b".
  std::string base = cwd == "/" ? "" : cwd;
  EXPECT_EQ(S(orv::GetFullPath("a/../b")), base + "/b");
  EXPECT_EQ(S(orv::GetFullPath("/x/./y/")), "/x/y/");
  // Backslashes become '/', and a ".." at the root has no effect: the first one removes x, the
  // second has nothing left to remove.
  EXPECT_EQ(S(orv::GetFullPath("\\x\\..\\..\\y")), "/y");
  EXPECT_EQ(S(orv::GetFullPath(nullptr)), cwd);
  EXPECT_EQ(S(orv::GetFullPath("")), cwd);
  // Longer than the old 260-character buffers, and not cut.
  std::string longPath = "/tmp";
  while (longPath.size() < 600) longPath += "/segment";
  // "/tmp" plus 75 times the 8 characters of "/segment" makes 604 characters.
  EXPECT_EQ(S(orv::GetFullPath(longPath.c_str())), longPath);
}

TEST(PathSystemTest, ModuleNames) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // This must come before the cast below, where a failure result of -1 would turn into a huge
  // length. readlink writes no terminating zero, so the count is needed to build the string.
  ASSERT_GT(n, 0);
  std::string exe(buf, static_cast<size_t>(n));
  // A null module stands for the running executable.
  EXPECT_EQ(S(orv::GetModuleFileNameA(nullptr)), exe);
  orv::cstring dir = orv::GetModulePath();
  EXPECT_EQ(S(dir), exe.substr(0, exe.rfind('/') + 1));
  EXPECT_EQ(dir.GetChars()[dir.GetLength() - 1], '/');

  win32::HMODULE lib = nullptr;
  // With this flag the second argument is an address inside the wanted module, not a module name,
  // so a function's own address finds the library that holds it.
  ASSERT_TRUE(win32::GetModuleHandleExA(win32::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                        reinterpret_cast<char const*>(&orv::GetModulePath), &lib));
  std::string name = S(orv::GetModuleFileNameA(reinterpret_cast<win32::HINSTANCE>(lib)));
  EXPECT_NE(name.find("liborv_coredll.so"), std::string::npos) << name;
  EXPECT_EQ(name[0], '/');
}

TEST(FormatMsgTest, FillsNumberedPlaceholders) {
  EXPECT_EQ(S(orv::FormatMsg("%1: %2", "caption", "text")), "caption: text");
  EXPECT_EQ(S(orv::FormatMsg("%1%1", 7)), "77");
  EXPECT_EQ(S(orv::FormatMsg("%2-%1", 3, 4)), "4-3");
  EXPECT_EQ(S(orv::FormatMsg("<%3|%2|%1>", "a", orv::strptr("b"), orv::cstring("c"))), "<c|b|a>");
  EXPECT_EQ(S(orv::FormatMsg("%1 %2", "x")), "x %2");  // no second argument: stays
  // A placeholder has a single digit: "%10" is "%1" followed by a literal 0. A percent sign
  // without a digit after it is copied as it is.
  EXPECT_EQ(S(orv::FormatMsg("%10 100% %", "a")), "a0 100% %");
  EXPECT_EQ(S(orv::FormatMsg("%1 read from %2", orv::PrintSizeBytes(1536), "f")),
            "1.5 KB read from f");
  EXPECT_EQ(S(orv::FormatMsg("size %1", orv::PrintSizeBytes(100))), "size 100 Bytes");
  // The argument's length is honoured, not its first zero character: two brackets and three
  // characters make 5.
  EXPECT_EQ(S(orv::FormatMsg("[%1]", orv::cstring("a\0b", 3))), std::string("[a\0b]", 5));
  EXPECT_EQ(S(orv::FormatMsg("%1", -12)), "-12");

  orv::cstring plain("no placeholders here");
  orv::cstring same = orv::FormatMsg(plain, 5);
  EXPECT_EQ(same, plain);
  EXPECT_EQ(same.GetChars(), plain.GetChars());  // the pattern itself, shared
}

TEST(FormatMsgTest, InsertedTextIsNeverScannedAgain) {
  // A file name holding a placeholder leaves the message intact.
  EXPECT_EQ(S(orv::FormatMsg("Cannot open file %1 for reading; Error: %2", "C:\\50%2off.txt",
                             "Access denied")),
            "Cannot open file C:\\50%2off.txt for reading; Error: Access denied");
  EXPECT_EQ(S(orv::FormatMsg("%1 %2", "a%2", "b")), "a%2 b");
  // Replacing one placeholder after another would turn this into "%2 %1 %2", as each inserted text
  // would be filled in by a later step.
  EXPECT_EQ(S(orv::FormatMsg("%1 %2 %3", "%3", "%1", "%2")), "%3 %1 %2");
}

// Runs f on a thread of its own, whose pool starts empty; the thread frees its values at the end.
template <class F>
void OnFreshThread(F f) {
  // Capturing by reference is sound because the join below keeps f alive until the thread has
  // finished.
  std::thread t([&] {
    f();
    // Must run on this thread, after f, because it frees the values of the thread that calls it.
    orv::GetTLDRegistry().DeleteThreadObjects();
  });
  t.join();
}

TEST(TempStringTest, PoolIsLastInFirstOutAndEmptiesLentStrings) {
  OnFreshThread([] {
    orv::cstring* a = orv::GetTempString();
    orv::cstring* b = orv::GetTempString();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->IsEmpty());
    *a << "some text that needs a block";
    *b << "more";
    int capacity = a->GetCapacity();
    // The release order matters: b goes in last and must come out first.
    orv::ReleaseTempString(a);
    orv::ReleaseTempString(b);
    EXPECT_EQ(orv::GetTempString(), b);  // the last released first
    EXPECT_EQ(orv::GetTempString(), a);
    EXPECT_TRUE(a->IsEmpty());
    EXPECT_TRUE(b->IsEmpty());
    EXPECT_EQ(a->GetCapacity(), capacity);  // emptied, its block kept
    orv::ReleaseTempString(a);
    orv::ReleaseTempString(b);
    orv::ReleaseTempString(nullptr);
  });
}

TEST(TempStringTest, PoolKeepsAtMostFive) {
  OnFreshThread([] {
    std::vector<orv::cstring*> lent;
    for (int i = 0; i < 6; ++i) lent.push_back(orv::GetTempString());
    // After this loop lent[5] points at a deleted string, so the code below stays within the first
    // five entries.
    for (orv::cstring* s : lent) orv::ReleaseTempString(s);  // the sixth is deleted
    for (int i = 4; i >= 0; --i) EXPECT_EQ(orv::GetTempString(), lent[i]) << i;
    // The pool is empty again, so a new string is made. Its address could match the deleted one,
    // which is why only its emptiness is checked.
    orv::cstring* fresh = orv::GetTempString();
    EXPECT_TRUE(fresh->IsEmpty());
    orv::ReleaseTempString(fresh);
    // With `fresh` already back, the first four fill the pool to five and lent[4] is deleted.
    for (int i = 0; i < 5; ++i) orv::ReleaseTempString(lent[i]);
  });
}

TEST(TempStringTest, EachThreadHasItsOwnPool) {
  OnFreshThread([] {
    orv::cstring* mine = orv::GetTempString();
    orv::ReleaseTempString(mine);
    // Dangles once the inner thread has cleaned up, so it must not be dereferenced after that.
    orv::cstring* other = nullptr;
    OnFreshThread([&] {
      other = orv::GetTempString();
      orv::ReleaseTempString(other);  // stays in that thread's pool until its clean-up
    });
    EXPECT_EQ(orv::GetTempString(), mine);
    // Returned before the clean-up so that the pool owns it when its strings are freed; `mine`
    // must not be used afterwards.
    orv::ReleaseTempString(mine);
    // After the clean-up the next use makes a fresh pool.
    orv::GetTLDRegistry().DeleteThreadObjects();
    orv::cstring* again = orv::GetTempString();
    EXPECT_TRUE(again->IsEmpty());
    orv::ReleaseTempString(again);
  });
}

}  // namespace
