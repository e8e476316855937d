#include <orv/core/errorx.h>

#include <support/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using orv::cstring;
using orv::ErrLogClient;
using orv::LogCategory;
using orv::test::CapturingLogClient;
using orv::test::ScopedLogCapture;

// Writes one entry the way the library's writers do.
void Write(char const* text) {
  cstring& entry = orv::lock_log();
  entry << text;
  orv::unlock_log(entry);
}

// Notes its name in a shared journal, to show the delivery order.
class JournalClient : public ErrLogClient {
 public:
  JournalClient(std::string name, std::vector<std::string>* journal)
      : m_name(std::move(name)), m_journal(journal) {}
  void Log(char const* text, int length) override {
    m_journal->push_back(m_name + ":" + std::string(text, size_t(length)));
  }

 private:
  std::string m_name;
  std::vector<std::string>* m_journal;
};

// Every test starts with no client; a failing test must not leave one behind for the next.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(orv::LogEnabledQ()) << "a client was left registered"; }
};

TEST_F(LogTest, EntryIsDeliveredExactlyAsComposed) {
  ScopedLogCapture log;
  EXPECT_TRUE(orv::LogEnabledQ());
  cstring& entry = orv::lock_log();
  EXPECT_TRUE(entry.IsEmpty());
  entry << "no line end, one NUL:";
  entry.Add('\0');
  entry << "after";
  orv::unlock_log(entry);
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0], std::string("no line end, one NUL:\0after", 27));
}

TEST_F(LogTest, WithoutClientsNothingIsCalledAndTheEntryIsFreed) {
  EXPECT_FALSE(orv::LogEnabledQ());
  Write("nobody listens");  // AddressSanitizer reports the entry if it leaks
  orv::ErrorX e(cstring("not logged"));
  ScopedLogCapture late;
  EXPECT_TRUE(late.Entries().empty());
}

TEST_F(LogTest, ClientsReceiveEntriesInRegistrationOrderWithoutDuplicates) {
  std::vector<std::string> journal;
  JournalClient a("a", &journal), b("b", &journal), c("c", &journal);
  orv::AddErrLogClient(&a);
  orv::AddErrLogClient(&b);
  orv::AddErrLogClient(&a);  // already there: not added again
  orv::AddErrLogClient(&c);
  Write("1");
  EXPECT_EQ(journal, (std::vector<std::string>{"a:1", "b:1", "c:1"}));

  journal.clear();
  orv::RemoveErrLogClient(&b);  // the others keep their order
  CapturingLogClient stranger;
  orv::RemoveErrLogClient(&stranger);  // not registered: ignored
  Write("2");
  EXPECT_EQ(journal, (std::vector<std::string>{"a:2", "c:2"}));

  journal.clear();
  orv::RemoveErrLogClient(&a);  // one removal stops delivery, even after two registrations
  Write("3");
  EXPECT_EQ(journal, (std::vector<std::string>{"c:3"}));
  orv::RemoveErrLogClient(&c);
  EXPECT_FALSE(orv::LogEnabledQ());
}

TEST_F(LogTest, ManyClientsGrowTheList) {
  std::vector<std::unique_ptr<ScopedLogCapture>> clients;
  for (int i = 0; i < 40; ++i) clients.push_back(std::make_unique<ScopedLogCapture>());
  Write("to all");
  for (auto const& c : clients) EXPECT_EQ(c->Entries(), (std::vector<std::string>{"to all"}));
}

class ThrowingClient : public ErrLogClient {
 public:
  void Log(char const*, int) override { throw std::runtime_error("sink broken"); }
};

TEST_F(LogTest, ThrowingClientReleasesTheLockAndFreesTheEntry) {
  ThrowingClient thrower;
  orv::AddErrLogClient(&thrower);
  cstring& entry = orv::lock_log();
  entry << "lost";
  EXPECT_THROW(orv::unlock_log(entry), std::runtime_error);  // ASan: the entry is freed

  // The exception also leaves the ErrorX constructor that was logging.
  EXPECT_THROW(orv::ErrorX(cstring("while logging")), std::runtime_error);

  orv::RemoveErrLogClient(&thrower);
  // Another thread can still take the log lock (a held lock would hang here).
  ScopedLogCapture log;
  std::thread other([] { Write("from another thread"); });
  other.join();
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"from another thread"}));
}

// A client that fails in the way a real sink might: it reports its trouble with an ErrorX,
// which logs again.
class ReentrantClient : public ErrLogClient {
 public:
  void Log(char const* text, int length) override {
    seen.emplace_back(text, size_t(length));
    orv::ErrorX inner(cstring("sink trouble"));
    (void)inner;
  }
  std::vector<std::string> seen;
};

TEST_F(LogTest, EntriesWrittenFromInsideAClientAreDropped) {
  ReentrantClient client;
  orv::AddErrLogClient(&client);
  Write("outer\r\n");
  orv::RemoveErrLogClient(&client);
  EXPECT_EQ(client.seen, (std::vector<std::string>{"outer\r\n"}));
}

// Counts calls in flight, to show that a client is never called twice at once.
class ConcurrencyProbe : public ErrLogClient {
 public:
  void Log(char const* text, int length) override {
    if (++m_inFlight > 1) m_overlap = true;
    std::string entry(text, size_t(length));
    if (entry.size() != 12 || entry.find_first_not_of(entry[0]) != std::string::npos) {
      m_torn = true;
    }
    ++m_count;
    --m_inFlight;
  }
  std::atomic<int> m_inFlight{0};
  std::atomic<bool> m_overlap{false};
  std::atomic<bool> m_torn{false};
  std::atomic<int> m_count{0};
};

TEST_F(LogTest, ConcurrentWritersNeverInterleave) {
  ConcurrencyProbe probe;
  orv::AddErrLogClient(&probe);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::string const text(12, char('a' + t));
      for (int i = 0; i < 2000; ++i) Write(text.c_str());
    });
  }
  for (std::thread& t : threads) t.join();
  orv::RemoveErrLogClient(&probe);
  EXPECT_FALSE(probe.m_overlap);
  EXPECT_FALSE(probe.m_torn);
  EXPECT_EQ(probe.m_count.load(), 8000);
}

TEST_F(LogTest, CategoriesStartEnabledAndToggle) {
  LogCategory cat("mesh");
  EXPECT_EQ(cat.GetName(), "mesh");
  EXPECT_NE(cat.GetBit(), 0u);
  EXPECT_EQ(cat.GetBit() & (cat.GetBit() - 1), 0u);  // one bit
  EXPECT_TRUE(orv::LogEnabledQ(cat));
  cat.Disable();
  EXPECT_FALSE(orv::LogEnabledQ(cat));
  cat.Enable();
  EXPECT_TRUE(orv::LogEnabledQ(cat));
  EXPECT_FALSE(orv::LogEnabledQ());  // categories do not register clients
}

TEST_F(LogTest, ThirtyThirdLiveCategoryGetsNoBit) {
  // Take every bit still free (the library or other tests may own some).
  std::vector<std::unique_ptr<LogCategory>> cats;
  uint32_t taken = 0;
  for (;;) {
    cats.push_back(std::make_unique<LogCategory>("c"));
    uint32_t const bit = cats.back()->GetBit();
    if (bit == 0) break;
    EXPECT_EQ(taken & bit, 0u) << "bit handed out twice";
    taken |= bit;
    ASSERT_LE(cats.size(), 33u);
  }
  LogCategory& none = *cats.back();
  EXPECT_FALSE(orv::LogEnabledQ(none));
  none.Enable();
  EXPECT_FALSE(orv::LogEnabledQ(none));

  // A freed bit goes to the next category, enabled again whatever its last state was.
  ASSERT_GE(cats.size(), 2u);
  LogCategory& victim = *cats[cats.size() - 2];
  uint32_t const freed = victim.GetBit();
  victim.Disable();
  cats.erase(cats.end() - 2);
  LogCategory next("next");
  EXPECT_EQ(next.GetBit(), freed);
  EXPECT_TRUE(orv::LogEnabledQ(next));
}

}  // namespace
