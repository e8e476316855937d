// Test support: a fresh temporary directory per test, removed with everything in it afterwards.
//
//   orv::test::TempDir dir;                   // made under $TMPDIR (or /tmp)
//   std::string p = dir.Path("a/b.txt");      // dir.Root() + "/a/b.txt"
//   orv::test::WriteFileBytes(p, "abc");
#ifndef ORV_TESTS_SUPPORT_TEMP_DIR_H
#define ORV_TESTS_SUPPORT_TEMP_DIR_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orv::test {

class TempDir {
 public:
  TempDir() {
    const char* env = std::getenv("TMPDIR");
    std::string base = (env && *env) ? env : "/tmp";
    std::string tmpl = base + "/orv_test_XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_root = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // Tests leave read-only entries behind: give write bits back first (never following links).
    for (auto it = std::filesystem::recursive_directory_iterator(m_root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(m_root.c_str(), 0700);
    std::filesystem::remove_all(m_root, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Root() const { return m_root; }
  std::string Path(const std::string& rel) const { return m_root + "/" + rel; }

 private:
  std::string m_root;
};

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_TEMP_DIR_H
