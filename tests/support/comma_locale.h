// Test support: switches the process to a locale whose decimal point is a comma, to show that
// the library's text does not follow the process locale.
//
//   orv::test::CommaLocale comma;            // the process locale is restored to "C" afterwards
//   if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma";
//   ... std::snprintf gives "0,5" here; the library must still write "0.5"
//
// An installed German or French locale is used when there is one; otherwise one is compiled
// once per test process with localedef into a temporary directory, when the system has the
// locale sources.
#ifndef ORV_TESTS_SUPPORT_COMMA_LOCALE_H
#define ORV_TESTS_SUPPORT_COMMA_LOCALE_H

#include "support/temp_dir.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace orv::test {

class CommaLocale {
 public:
  CommaLocale() { m_active = TryInstalled() || TryCompiled(); }
  ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool Active() const { return m_active; }

 private:
  static bool HasComma() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%g", 0.5);
    return std::strcmp(buf, "0,5") == 0;
  }

  static bool TryInstalled() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      if (std::setlocale(LC_ALL, name) && HasComma()) return true;
    }
    std::setlocale(LC_ALL, "C");
    return false;
  }

  // The compiled locale lives in a directory kept for the whole test process.
  static bool TryCompiled() {
    static std::unique_ptr<TempDir> dir;
    static bool built = false;
    if (!dir) {
      dir = std::make_unique<TempDir>();
      std::string cmd =
          "localedef -i de_DE -f UTF-8 '" + dir->Path("de_DE.UTF-8") + "' >/dev/null 2>&1";
      built = std::system(cmd.c_str()) == 0;
    }
    if (!built) return false;
    // glibc reads LOCPATH when a locale is set; the loaded data stays after it is unset.
    ::setenv("LOCPATH", dir->Root().c_str(), 1);
    bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") && HasComma();
    ::unsetenv("LOCPATH");
    if (!ok) std::setlocale(LC_ALL, "C");
    return ok;
  }

  bool m_active = false;
};

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_COMMA_LOCALE_H
