// Test support: a log client that records every entry, registered for the lifetime of a scope.
//
//   orv::test::ScopedLogCapture log;      // registered now, removed at the end of the scope
//   RunSomethingThatLogs();
//   EXPECT_EQ(log.Entries().size(), 1u);
//   EXPECT_EQ(log.Entries()[0], "Failed: ...\r\n");
#ifndef ORV_TESTS_SUPPORT_LOG_CAPTURE_H
#define ORV_TESTS_SUPPORT_LOG_CAPTURE_H

#include <orv/core/errorx.h>

#include <mutex>
#include <string>
#include <vector>

namespace orv::test {

// Records each entry exactly as delivered (text and length, NUL bytes included).
class CapturingLogClient : public ErrLogClient {
 public:
  void Log(char const* text, int length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.emplace_back(text, size_t(length));
  }
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }
  // All entries joined.
  std::string Text() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string all;
    for (std::string const& e : m_entries) all += e;
    return all;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_entries;
};

// A CapturingLogClient registered from construction to destruction.
class ScopedLogCapture : public CapturingLogClient {
 public:
  ScopedLogCapture() { AddErrLogClient(this); }
  ~ScopedLogCapture() override { RemoveErrLogClient(this); }
  ScopedLogCapture(ScopedLogCapture const&) = delete;
  ScopedLogCapture& operator=(ScopedLogCapture const&) = delete;
};

// Sets the process-wide error prefix for a scope and restores the previous one afterwards.
class ScopedErrorPrefix {
 public:
  explicit ScopedErrorPrefix(char const* prefix) : m_old(GetErrorPrefix()) {
    SetErrorPrefix(cstring(prefix));
  }
  ~ScopedErrorPrefix() { SetErrorPrefix(m_old); }
  ScopedErrorPrefix(ScopedErrorPrefix const&) = delete;
  ScopedErrorPrefix& operator=(ScopedErrorPrefix const&) = delete;

 private:
  cstring m_old;
};

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_LOG_CAPTURE_H
