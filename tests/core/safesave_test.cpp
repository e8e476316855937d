/*
 * Exercises TempSaveFile on real files in a temporary directory, checking file contents,
 * permission bits and leftover names. The usual path is to construct it with a target, ask
 * SaveToName for the name of a file beside that target, write there, then call Finish to put the
 * new bytes under the target's name. What the destructor leaves behind is part of the contract, so
 * several tests close an inner scope before they look at the directory. Failures surface in two
 * ways: SaveToName throws ErrorX, while Finish returns false and leaves its explanation in the
 * warning log.
 */
#include <orv/core/safesave.h>

#include <orv/core/errorx.h>
#include <orv/core/warnings.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using orv::cstring;
using orv::TempSaveFile;
using orv::test::ModeOf;
using orv::test::PathExists;
using orv::test::ReadFileBytes;
using orv::test::TempDir;
using orv::test::WriteFileBytes;

// Copies by explicit length instead of stopping at the first NUL, so comparisons cover the whole
// cstring.
std::string S(const cstring& c) { return std::string(c.GetChars(), size_t(c.GetLength())); }

class SafeSave : public ::testing::Test {
 protected:
  // The warning log lives outside the fixture, so it is detached on both sides of a test;
  // otherwise text from an earlier test could reach an exact comparison with Warnings().
  void SetUp() override { orv::DetachWarningLog(); }
  void TearDown() override { orv::DetachWarningLog(); }
  std::string P(const std::string& rel) const { return dir.Path(rel); }
  // Returns a set because directory iteration has no fixed order; comparing the whole set also
  // exposes a stray temporary or backup file.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root())) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
  static std::string Warnings() { return S(orv::GetWarningLog()); }

  TempDir dir;
};

TEST_F(SafeSave, ReplacesAnExistingFileKeepingItsPermissions) {
  std::string target = P("scene.simp");
  WriteFileBytes(target, "old");
  ::chmod(target.c_str(), 0600);
  {
    TempSaveFile save(target.c_str());
    std::string name = S(save.SaveToName());
    EXPECT_EQ(S(save.SaveToName()), name);  // the same name each time
    // P("TMP") is the directory plus the prefix, so this one comparison checks both where the file
    // lies and how its name starts.
    EXPECT_EQ(name.compare(0, P("TMP").size(), P("TMP")), 0) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ".simp");
    ASSERT_TRUE(PathExists(name));   // created exclusively, empty
    EXPECT_EQ(ModeOf(name), 0600u);  // private while it is written
    WriteFileBytes(name, "new");
    EXPECT_EQ(ReadFileBytes(target), "old");  // nothing changes before Finish
    ASSERT_TRUE(save.Finish());
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(ModeOf(target), 0600u);
    // After Finish, temp names the file with the old bytes, so it has to be read inside this
    // scope; the Entries check below shows that the destructor removed it.
    EXPECT_EQ(ReadFileBytes(S(save.temp)), "old");  // the backup, until destruction
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"scene.simp"}));
  EXPECT_EQ(Warnings(), "");
}

TEST_F(SafeSave, ANewFileIsWrittenBesideTheTargetToo) {
  std::string target = P("new.txt");
  {
    TempSaveFile save(target.c_str());
    std::string name = S(save.SaveToName());
    EXPECT_NE(name, target);  // never half-written under the target's name
    EXPECT_FALSE(PathExists(target));
    WriteFileBytes(name, "fresh");
    ASSERT_TRUE(save.Finish());
    // There was no earlier file, hence no backup to name.
    EXPECT_TRUE(save.temp.IsEmpty());
  }
  EXPECT_EQ(ReadFileBytes(target), "fresh");
  EXPECT_EQ(Entries(), (std::set<std::string>{"new.txt"}));
}

TEST_F(SafeSave, DestroyedWithoutFinishDiscardsWhatWasWritten) {
  WriteFileBytes(P("keep.txt"), "old");
  {
    TempSaveFile save(P("keep.txt").c_str());
    WriteFileBytes(S(save.SaveToName()), "partial");
  }
  {
    // Same abandonment with no existing target: neither the target nor the partial file may
    // remain.
    TempSaveFile save(P("never.txt").c_str());
    WriteFileBytes(S(save.SaveToName()), "partial");
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"keep.txt"}));
  EXPECT_EQ(ReadFileBytes(P("keep.txt")), "old");
}

TEST_F(SafeSave, TargetsThatCannotBeSaved) {
  std::string ro = P("ro.txt");
  WriteFileBytes(ro, "x");
  ::chmod(ro.c_str(), 0444);
  ASSERT_EQ(::mkdir(P("adir").c_str(), 0755), 0);
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {{ro, ro + " is ReadOnly.\r\n"}, {P("adir"), P("adir") + " is a directory.\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Construction stands outside the try block, because the refusal is expected from SaveToName
    // and not from the constructor.
    TempSaveFile save(c.path.c_str());
    try {
      save.SaveToName();
      FAIL() << "no throw";
    } catch (const orv::ErrorX& e) {
      EXPECT_EQ(S(e.message), c.message);
    }
    EXPECT_TRUE(save.temp.IsEmpty());
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"ro.txt", "adir"}));
}

TEST_F(SafeSave, TargetMadeReadOnlyBeforeFinishKeepsBothVersions) {
  orv::test::ScopedErrorPrefix prefix("P: ");
  std::string target = P("t.txt");
  WriteFileBytes(target, "old");
  std::string name;
  {
    TempSaveFile save(target.c_str());
    // Copied out of save because the name is still needed after the object is destroyed.
    name = S(save.SaveToName());
    WriteFileBytes(name, "new");
    ::chmod(target.c_str(), 0444);
    EXPECT_FALSE(save.Finish());
    // With temp empty, the destructor no longer discards the written file, which is then the only
    // copy of the new work.
    EXPECT_TRUE(save.temp.IsEmpty());
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(ReadFileBytes(name), "new");  // kept: the warning names it
  EXPECT_EQ(Warnings(), "P: Error: " + target +
                            " is ReadOnly.\r\nYour work has been successfully saved to file " +
                            name + ".\r\nThe original file contents is in " + target +
                            ", and is not changed.\r\n");
}

TEST_F(SafeSave, TargetThatVanishedIsCreatedAndLogged) {
  std::string target = P("gone.txt");
  WriteFileBytes(target, "old");
  orv::test::ScopedLogCapture log;
  TempSaveFile save(target.c_str());
  WriteFileBytes(S(save.SaveToName()), "new");
  // The removal comes after SaveToName, so the target existed when saving began and is missing
  // only when Finish runs.
  ASSERT_EQ(::unlink(target.c_str()), 0);
  EXPECT_TRUE(save.Finish());
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_NE(log.Text().find("Something happened to original file " + target +
                            ". Just a second ago it was here...\r\n"),
            std::string::npos)
      << log.Text();
}

TEST_F(SafeSave, AReadOnlyFileThatAppearedAtTheTargetIsNeverOverwritten) {
  std::string target = P("race.txt");
  std::string name;
  {
    TempSaveFile save(target.c_str());
    name = S(save.SaveToName());
    WriteFileBytes(name, "mine");
    // Somebody else creates the target meanwhile, and then makes it read-only.
    WriteFileBytes(target, "theirs");
    ::chmod(target.c_str(), 0444);
    EXPECT_FALSE(save.Finish());
  }
  EXPECT_EQ(ReadFileBytes(target), "theirs");
  EXPECT_EQ(ReadFileBytes(name), "mine");
  EXPECT_NE(Warnings().find("Your work has been successfully saved to file " + name),
            std::string::npos);
}

}  // namespace
