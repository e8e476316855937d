#include <orv/runtime/subsystem.h>

#include <orv/core/errorx.h>
#include <orv/core/warnings.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using orv::SubsystemManager;

// Records the order of Initialize and Terminate calls of every test subsystem.
std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

win32::HMODULE ModuleA() { return reinterpret_cast<win32::HMODULE>(0x1000); }
win32::HMODULE ModuleB() { return reinterpret_cast<win32::HMODULE>(0x2000); }

struct TestSubsystem : orv::Subsystem {
  explicit TestSubsystem(std::string n, bool autoInit = true) : name(std::move(n)) {
    autoInitialize = autoInit;
  }
  // As a host's subsystem does: it leaves the manager when it goes.
  ~TestSubsystem() override { orv::RemoveSubsystem(this); }
  char const* GetName() override { return name.c_str(); }
  bool Initialize() override {
    Journal().push_back("+" + name);
    if (onInit) onInit();
    return succeed;
  }
  void Terminate() override {
    Journal().push_back("-" + name);
    if (onTerm) onTerm();
  }
  std::string name;
  bool succeed = true;
  std::function<void()> onInit, onTerm;
};

// Every test starts and ends without a manager and with empty warnings.
class SubsystemTest : public ::testing::Test {
 protected:
  SubsystemTest() {
    orv::DeleteSubsystemManager();
    Journal().clear();
    orv::DetachWarningLog();
  }
  ~SubsystemTest() override {
    orv::DeleteSubsystemManager();
    orv::DetachWarningLog();
  }
  static SubsystemManager* M() { return orv::GetSubsystemManager(); }
  static std::vector<std::string> Take() {
    std::vector<std::string> j = Journal();
    Journal().clear();
    return j;
  }
  using J = std::vector<std::string>;
};

// Dependency graphs registered in different orders: what gets initialized, in which order.
TEST_F(SubsystemTest, AutoInitializationFollowsPrerequisites) {
  struct Dep {
    char const* pre;
    char const* dep;
  };
  struct Row {
    char const* name;
    std::vector<Dep> deps;
    std::vector<std::string> addOrder;  // names; a leading '!' means not auto-initialize
    J expected;
  };
  std::vector<Row> const rows = {
      {"dependent first", {{"A", "B"}}, {"B", "A"}, {"+A", "+B"}},
      {"prerequisite first", {{"A", "B"}}, {"A", "B"}, {"+A", "+B"}},
      {"chain registered backwards", {{"A", "B"}, {"B", "C"}}, {"C", "B", "A"}, {"+A", "+B", "+C"}},
      {"diamond",
       {{"A", "B"}, {"A", "C"}, {"B", "D"}, {"C", "D"}},
       {"D", "C", "B", "A"},
       {"+A", "+B", "+C", "+D"}},
      {"prerequisite never registered", {{"X", "B"}}, {"B"}, {}},
      {"dependent without auto", {{"A", "B"}}, {"!B", "A"}, {"+A"}},
      {"prerequisite without auto", {{"A", "B"}}, {"B", "!A"}, {}},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::unique_ptr<TestSubsystem>> owned;
    for (Dep const& d : r.deps) M()->AddDependency(d.pre, d.dep);
    for (std::string const& n : r.addOrder) {
      bool const autoInit = n[0] != '!';
      owned.push_back(std::make_unique<TestSubsystem>(autoInit ? n : n.substr(1), autoInit));
      orv::AddSubsystem(owned.back().get());
    }
    EXPECT_EQ(Take(), r.expected);
    orv::DeleteSubsystemManager();
    Journal().clear();
  }
}

TEST_F(SubsystemTest, ExplicitAndForcedInitialization) {
  TestSubsystem a("A"), b("B"), d("D", false);
  M()->AddDependency("A", "B");
  M()->AddDependency("B", "D");
  orv::AddSubsystem(&b);
  orv::AddSubsystem(&d);
  EXPECT_FALSE(M()->Initialize("D"));       // B is not up
  EXPECT_FALSE(M()->Initialize("nobody"));  // unknown names are no error
  EXPECT_FALSE(M()->InitializeForced("nobody"));
  // B waits for the unregistered A; forcing D initializes B and D anyway.
  EXPECT_TRUE(M()->InitializeForced("D"));
  EXPECT_EQ(Take(), (J{"+B", "+D"}));
  EXPECT_EQ(b.state, 2);
  EXPECT_EQ(d.state, 2);
  EXPECT_TRUE(M()->InitializeForced("D"));  // already up: no call
  EXPECT_TRUE(Take().empty());

  // Initialize by name starts a subsystem without the auto flag.
  TestSubsystem manual("M", false);
  orv::AddSubsystem(&manual);
  EXPECT_TRUE(M()->Initialize("M"));
  EXPECT_EQ(Take(), (J{"+M"}));
  orv::AddSubsystem(&a);  // A registers: already-up dependents are not called again
  EXPECT_EQ(Take(), (J{"+A"}));
}

TEST_F(SubsystemTest, InitializeAllStartsWhatCanStart) {
  TestSubsystem a("A", false), b("B"), c("C"), lone("L", false);
  M()->AddDependency("A", "B");
  M()->AddDependency("Y", "C");  // never registered
  orv::AddSubsystem(&a);
  orv::AddSubsystem(&b);
  orv::AddSubsystem(&c);
  orv::AddSubsystem(&lone);
  b.succeed = false;
  M()->InitializeAll();  // B waits for A, which is not auto; C waits for Y
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(M()->Initialize("A"));  // cascade: B fails, stays at 0
  EXPECT_EQ(Take(), (J{"+A", "+B"}));
  EXPECT_EQ(b.state, 0);
  b.succeed = true;
  M()->InitializeAll();  // tries B again
  EXPECT_EQ(Take(), (J{"+B"}));
  M()->ReportWaiting();  // C still waits: no observable effect
  EXPECT_EQ(c.state, 0);
}

// Termination: dependents first, deepest first; what is not up is not descended into.
TEST_F(SubsystemTest, TerminationOrder) {
  TestSubsystem a("A"), b("B"), c("C"), d("D");
  M()->AddDependency("A", "B");
  M()->AddDependency("B", "C");
  M()->AddDependency("A", "D");
  for (auto* s : {&a, &b, &c, &d}) orv::AddSubsystem(s);
  EXPECT_EQ(Take(), (J{"+A", "+B", "+C", "+D"}));

  M()->Terminate("C");
  EXPECT_EQ(Take(), (J{"-C"}));
  M()->Terminate("C");  // not up: nothing
  EXPECT_TRUE(Take().empty());
  M()->Terminate("A");
  EXPECT_EQ(Take(), (J{"-B", "-D", "-A"}));
  M()->Terminate("A");
  M()->Terminate("unknown");
  EXPECT_TRUE(Take().empty());
  for (auto* s : {&a, &b, &c, &d}) EXPECT_EQ(s->state, 0);
}

TEST_F(SubsystemTest, RegistrationRules) {
  TestSubsystem first("S"), second("S");
  orv::AddSubsystem(&first);
  orv::AddSubsystem(&second);  // the first registration stays
  EXPECT_EQ(M()->Find("S"), &first);
  EXPECT_EQ(Take(), (J{"+S"}));
  EXPECT_EQ(second.state, 0);
  // Removing the one never taken leaves the registered one alone.
  orv::RemoveSubsystem(&second);
  EXPECT_EQ(M()->Find("S"), &first);
  EXPECT_EQ(first.state, 2);

  // After Remove the name keeps its dependencies.
  TestSubsystem dep("T");
  M()->AddDependency("S", "T");
  orv::AddSubsystem(&dep);
  EXPECT_EQ(Take(), (J{"+T"}));
  orv::RemoveSubsystem(&first);
  EXPECT_EQ(Take(), (J{"-T", "-S"}));
  EXPECT_EQ(M()->Find("S"), nullptr);
  TestSubsystem again("S");
  orv::AddSubsystem(&again);
  EXPECT_EQ(Take(), (J{"+S", "+T"}));

  orv::TAry<orv::Subsystem*> all;
  orv::Subsystem* borrowed[1] = {nullptr};
  all.data = borrowed;  // borrowed storage is dropped, never written
  all.count = 1;
  M()->GetAll(all);
  EXPECT_EQ(all.count, 2);
  EXPECT_NE(all.data, borrowed);
  EXPECT_EQ(borrowed[0], nullptr);
  // Removal and manager deletion never create a manager.
  orv::DeleteSubsystemManager();
  orv::RemoveSubsystem(&again);
}

TEST_F(SubsystemTest, OwnedSubsystemsAreDeletedOnRemoval) {
  struct Counted : TestSubsystem {
    Counted(std::string n, int& d) : TestSubsystem(std::move(n)), deaths(d) {}
    ~Counted() override { ++deaths; }
    int& deaths;
  };
  int deaths = 0;
  orv::Subsystem* holder = new Counted("O", deaths);
  M()->AddOwned(&holder);
  EXPECT_EQ(Take(), (J{"+O"}));
  orv::Subsystem* dup = new Counted("O", deaths);
  orv::Subsystem* dupHolder = dup;
  M()->AddOwned(&dupHolder);  // not taken: still the host's
  EXPECT_EQ(dupHolder, dup);
  delete dup;
  EXPECT_EQ(deaths, 1);
  M()->Remove(holder);
  EXPECT_EQ(Take(), (J{"-O"}));
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(holder, nullptr);

  // The manager's destruction terminates everything, deletes what it owns, and leaves the
  // rest to the host.
  orv::Subsystem* owned = new Counted("P", deaths);
  TestSubsystem plain("Q");
  M()->AddOwned(&owned);
  orv::AddSubsystem(&plain);
  Take();
  orv::DeleteSubsystemManager();
  EXPECT_EQ(deaths, 3);
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(plain.state, 0);
}

TEST_F(SubsystemTest, RemoveModuleSubsystems) {
  TestSubsystem a1("a1"), a2("a2"), b1("b1"), none("none");
  a1.moduleGetter = a2.moduleGetter = &ModuleA;
  b1.moduleGetter = &ModuleB;
  for (auto* s : {&a1, &a2, &b1, &none}) orv::AddSubsystem(s);
  Take();
  M()->RemoveModuleSubsystems(ModuleA());
  EXPECT_EQ(M()->Find("a1"), nullptr);
  EXPECT_EQ(M()->Find("a2"), nullptr);
  EXPECT_EQ(M()->Find("b1"), &b1);
  EXPECT_EQ(M()->Find("none"), &none);  // no getter: belongs to no module
  EXPECT_EQ(a1.state, 0);
  M()->RemoveModuleSubsystems(nullptr);
  EXPECT_EQ(M()->Find("b1"), nullptr);
  EXPECT_EQ(M()->Find("none"), nullptr);
}

TEST_F(SubsystemTest, ErrorsBecomeWarnings) {
  TestSubsystem s("S");
  {
    orv::test::ScopedErrorPrefix prefix("ctx: ");
    s.onInit = [] { throw orv::ErrorX("boom"); };
    orv::AddSubsystem(&s);
    EXPECT_EQ(s.state, 0);
    s.onInit = [] { throw orv::ErrorX(); };
    EXPECT_FALSE(M()->Initialize("S"));
    s.onInit = nullptr;
    EXPECT_TRUE(M()->Initialize("S"));
    s.onTerm = [] { throw orv::ErrorX("bang"); };
    M()->Terminate("S");
    EXPECT_EQ(s.state, 0);
  }
  EXPECT_EQ(std::string(orv::DetachWarningLog().GetChars()),
            "ctx: Subsystem S failed to initialize: ctx: boom\r\n"
            "ctx: Subsystem S failed to initialize: Unknown Error\r\n"
            "ctx: Error terminating subsystem S: ctx: bang");

  // Another exception passes through, and the subsystem can be initialized again later.
  s.onInit = [] { throw std::runtime_error("foreign"); };
  s.onTerm = nullptr;
  EXPECT_THROW(M()->Initialize("S"), std::runtime_error);
  EXPECT_EQ(s.state, 0);
  s.onInit = nullptr;
  EXPECT_TRUE(M()->Initialize("S"));
}

TEST_F(SubsystemTest, CallInitializeDependsOnTheState) {
  TestSubsystem s("S", false);
  for (int state : {1, 3}) {
    s.state = state;
    EXPECT_FALSE(s.CallInitialize());
    s.CallTerminate();  // only from state 2
    EXPECT_EQ(s.state, state);
  }
  s.state = 2;
  EXPECT_TRUE(s.CallInitialize());
  EXPECT_TRUE(Take().empty());
  s.state = 0;
}

// Callbacks that change the manager while it walks its entries and lists.
TEST_F(SubsystemTest, CallbacksMayChangeTheManager) {
  std::vector<std::unique_ptr<TestSubsystem>> late;
  TestSubsystem root("root");
  // Initialize registers many new names (the map grows) and adds dependents (the list grows).
  root.onInit = [&] {
    for (int i = 0; i < 40; ++i) {
      late.push_back(std::make_unique<TestSubsystem>("late" + std::to_string(i)));
      M()->AddDependency("root", late.back()->name.c_str());
      orv::AddSubsystem(late.back().get());
    }
  };
  orv::AddSubsystem(&root);
  EXPECT_EQ(root.state, 2);
  for (auto const& s : late) EXPECT_EQ(s->state, 2);
  // A dependent's Terminate adds more dependents to the list being walked and removes itself.
  late[0]->onTerm = [&] {
    for (int i = 0; i < 40; ++i) M()->AddDependency("root", ("extra" + std::to_string(i)).c_str());
    orv::RemoveSubsystem(late[0].get());
  };
  Take();
  M()->Terminate("root");
  EXPECT_EQ(root.state, 0);
  for (auto const& s : late) EXPECT_EQ(s->state, 0);
  EXPECT_EQ(M()->Find("late0"), nullptr);

  // RemoveModuleSubsystems while a Terminate registers new subsystems.
  TestSubsystem x("x");
  x.onTerm = [&] {
    for (int i = 0; i < 40; ++i) M()->AddDependency(("new" + std::to_string(i)).c_str(), "x");
  };
  orv::AddSubsystem(&x);
  M()->RemoveModuleSubsystems(nullptr);
  EXPECT_EQ(M()->Find("x"), nullptr);
}

// A dependency that would close a cycle is refused with an error, and nothing is recorded.
TEST_F(SubsystemTest, CyclesAreRefused) {
  M()->AddDependency("A", "B");
  M()->AddDependency("B", "C");
  struct Row {
    char const* pre;
    char const* dep;
    char const* message;
  } const rows[] = {
      {"C", "A", "Dependency cycle refused: A depends on C depends on B depends on A"},
      {"B", "A", "Dependency cycle refused: A depends on B depends on A"},
      {"A", "A", "Dependency cycle refused: A depends on A"},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.message);
    try {
      M()->AddDependency(r.pre, r.dep);
      ADD_FAILURE() << "no error";
    } catch (orv::ErrorX const& e) {
      EXPECT_EQ(std::string(e.message.GetChars()), r.message);
    }
  }
  TestSubsystem a("A"), b("B"), c("C");
  for (auto* s : {&c, &b, &a}) orv::AddSubsystem(s);
  EXPECT_EQ(Take(), (J{"+A", "+B", "+C"}));
  M()->Terminate("A");
  EXPECT_EQ(Take(), (J{"-C", "-B", "-A"}));
  // Declared from inside Initialize, the refusal becomes the usual warning.
  TestSubsystem d("D", false);
  d.onInit = [] {
    M()->AddDependency("D", "A");
    M()->AddDependency("A", "D");
  };
  orv::AddSubsystem(&d);
  EXPECT_FALSE(M()->Initialize("D"));
  EXPECT_EQ(
      std::string(orv::DetachWarningLog().GetChars()),
      "Subsystem D failed to initialize: Dependency cycle refused: D depends on A depends on D");
}

TEST_F(SubsystemTest, DependOnSubsystemUsesItsOwnName) {
  TestSubsystem base("base"), user("user");
  user.DependOnSubsystem("base");
  orv::AddSubsystem(&user);
  EXPECT_EQ(user.state, 0);
  orv::AddSubsystem(&base);
  EXPECT_EQ(Take(), (J{"+base", "+user"}));
}

}  // namespace
