// The registry: a tree of keys in memory, persisted as a text file.
//
// The hive file:
//   orv registry 1
//   [HKEY_CURRENT_USER\Software\App]
//   "Answer"=4:2a000000
//   @=1:616263
//   end
// A section line names a key by its root and path; each value line gives the name (quoted; @ for
// the default value), the type in decimal and the bytes in hexadecimal. In names, bytes below
// 0x20, 0x7F, '%' and the characters that delimit the name are written %HH. Every key is
// written, empty ones too; the "end" line shows the file is whole.
#include <orv/platform/win32_registry.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win32 {

namespace {

constexpr int kRoots = 4;
char const* const kRootNames[kRoots] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                        "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
constexpr size_t kMaxDepth = 512;
// 256 MiB. ReadWholeFile gives up with EFBIG once a file proves larger.
constexpr size_t kMaxFileBytes = size_t{256} << 20;

// Folds ASCII letters only, whatever the locale; bytes of 0x80 and above compare as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string const& a, std::string const& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Orders names by their folded bytes, a prefix first: "App" < "apple" < "Apt". It must agree with
// SameName, since Child finds a key by binary search here and then tests it with SameName.
bool NameLess(std::string const& a, std::string const& b) {
  size_t const n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char const x = static_cast<unsigned char>(Lower(a[i]));
    unsigned char const y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

struct Value {
  std::string name;
  DWORD type;
  std::string bytes;
};

// A node of the tree. It owns its children; parent is a plain back pointer, null for a root and
// for a key taken out of the tree.
struct Key {
  std::string name;
  Key* parent = nullptr;
  std::vector<std::unique_ptr<Key>> children;  // sorted by NameLess
  std::vector<Value> values;                   // in the order they were made
  // How many entries of Hive::handles point here. A deleted key must outlive this count; the
  // predefined root handles are not counted.
  int handles = 0;
  bool deleted = false;

  Key* Child(std::string const& n) {
    // lower_bound gives the first child not less than n, which may be a different key or the end,
    // hence the SameName test below.
    auto it = std::lower_bound(
        children.begin(), children.end(), n,
        [](std::unique_ptr<Key> const& k, std::string const& x) { return NameLess(k->name, x); });
    return it != children.end() && SameName((*it)->name, n) ? it->get() : nullptr;
  }
  // The caller must have seen Child(n) fail, as duplicates are not checked here. Keys live on the
  // heap, so pointers held by handles survive the moves that inserting into the vector causes.
  Key* AddChild(std::string const& n) {
    auto it = std::lower_bound(
        children.begin(), children.end(), n,
        [](std::unique_ptr<Key> const& k, std::string const& x) { return NameLess(k->name, x); });
    auto k = std::make_unique<Key>();
    k->name = n;
    k->parent = this;
    return children.insert(it, std::move(k))->get();
  }
  // The pointer is good only until values next grows or shrinks.
  Value* FindValue(std::string const& n) {
    for (Value& v : values)
      if (SameName(v.name, n)) return &v;
    return nullptr;
  }
  void SetValue(std::string const& n, DWORD type, std::string bytes) {
    // Overwriting keeps the value's place and the spelling it was first given: setting "ANSWER"
    // over "Answer" leaves "Answer".
    if (Value* v = FindValue(n)) {
      v->type = type;
      v->bytes = std::move(bytes);
    } else {
      values.push_back(Value{n, type, std::move(bytes)});
    }
  }
};

// The roots sit in the array itself, in the order of kRootNames. Resolve relies on that order to
// turn a predefined handle into an index.
struct Tree {
  Key roots[kRoots];
  Tree() {
    for (int i = 0; i < kRoots; ++i) roots[i].name = kRootNames[i];
  }
};

// ---- Text form

void AppendEscaped(std::string& out, std::string const& s, char delimiter) {
  static char const hex[] = "0123456789abcdef";
  for (char ch : s) {
    unsigned char const c = static_cast<unsigned char>(ch);
    // '%' must be escaped too, or Unescape could not tell a literal one from an escape. In key
    // names '\' separates levels, so one inside a name has to be hidden from the parser.
    if (c < 0x20 || c == 0x7F || c == '%' || c == static_cast<unsigned char>(delimiter) ||
        (delimiter == ']' && (c == '\\' || c == '['))) {
      out += '%';
      // High half first: a line feed, 0x0A, becomes %0a.
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
}

// Writes a key, then its subtree, recursing once per level. Children are kept sorted, so the order
// of sections does not depend on the order in which keys were made.
void WriteKey(std::string& out, Key const& k, std::string const& path, bool isRoot) {
  // The roots exist in every Tree, so one without values can be left out and nothing is lost on
  // reading back.
  if (!isRoot || !k.values.empty()) {
    out += '[';
    out += path;
    out += "]\n";
    for (Value const& v : k.values) {
      if (v.name.empty()) {
        out += '@';
      } else {
        out += '"';
        AppendEscaped(out, v.name, '"');
        out += '"';
      }
      out += '=';
      out += std::to_string(v.type);
      out += ':';
      static char const hex[] = "0123456789abcdef";
      for (char ch : v.bytes) {
        unsigned char const c = static_cast<unsigned char>(ch);
        out += hex[c >> 4];
        out += hex[c & 15];
      }
      out += '\n';
    }
  }
  for (auto const& child : k.children) {
    // path is escaped already and only the child's own name still needs it; escaping the whole
    // again would turn %5c into %255c.
    std::string sub = path;
    sub += '\\';
    AppendEscaped(sub, child->name, ']');
    WriteKey(out, *child, sub, false);
  }
}

std::string WriteTree(Tree const& t) {
  std::string out = "orv registry 1\n";
  for (int i = 0; i < kRoots; ++i) WriteKey(out, t.roots[i], kRootNames[i], true);
  out += "end\n";
  return out;
}

// Takes upper-case digits as well, though the writer produces lower case only.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %HH escapes of text[from, to); false for a broken escape.
bool Unescape(std::string const& text, size_t from, size_t to, std::string& out) {
  out.clear();
  for (size_t i = from; i < to; ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie before the end of the range. For "ab%4" with to = 4, i is 2 and i + 2
    // reaches 4, so the escape is broken.
    if (i + 2 >= to) return false;
    int const hi = HexDigit(text[i + 1]);
    int const lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // %5c gives 5 * 16 + 12 = 92, the backslash.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Reads the text line by line, with current as the key that value lines go to. On failure the tree
// may be partly filled, so the callers parse into a new Tree and drop it.
bool ParseTree(std::string const& text, Tree& tree, std::string& error) {
  size_t pos = 0;
  int lineNo = 0;
  bool sawEnd = false;
  Key* current = nullptr;
  auto fail = [&](char const* why) {
    error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    // Even the last line needs its line feed; this catches a file cut off in the middle of a line.
    if (eol == std::string::npos) {
      ++lineNo;
      return fail("the file is cut short (no line end)");
    }
    size_t end = eol;
    // A carriage return before the line feed is dropped, so files with CRLF line ends load too.
    if (end > pos && text[end - 1] == '\r') --end;
    std::string const line = text.substr(pos, end - pos);
    pos = eol + 1;
    ++lineNo;
    if (sawEnd) return fail("text after the end line");
    if (lineNo == 1) {
      if (line != "orv registry 1") return fail("not a hive file (header expected)");
      continue;
    }
    if (line.empty()) continue;
    if (line == "end") {
      sawEnd = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') return fail("']' expected");
      size_t const close = line.size() - 1;
      size_t sep = line.find('\\', 1);
      // A section that names only a root has no separator; sep = close then skips the loop over
      // the path.
      if (sep == std::string::npos || sep > close) sep = close;
      std::string const root = line.substr(1, sep - 1);
      Key* k = nullptr;
      // Root names must match exactly, case included, unlike the names of keys below them.
      for (int i = 0; i < kRoots; ++i)
        if (root == kRootNames[i]) k = &tree.roots[i];
      if (k == nullptr) return fail("unknown root key");
      size_t depth = 0;
      // Steps from separator to separator. In [HKEY_USERS\A\B] close is 15 and sep goes 11, 13,
      // 15, yielding A and then B. A raw '\' is a separator wherever it stands, because the writer
      // escapes those inside names.
      while (sep < close) {
        size_t next = line.find('\\', sep + 1);
        if (next == std::string::npos || next > close) next = close;
        std::string name;
        // Catches a doubled separator and one just before the closing bracket.
        if (next == sep + 1) return fail("empty key name");
        if (!Unescape(line, sep + 1, next, name)) return fail("broken %-escape in a key name");
        if (++depth > kMaxDepth) return fail("keys nested too deep");
        // Missing levels are made on the way and existing ones reused, so a child's section may
        // come before its parent's, and repeated sections merge.
        Key* child = k->Child(name);
        k = child ? child : k->AddChild(name);
        sep = next;
      }
      current = k;
      continue;
    }
    if (current == nullptr) return fail("a value outside any key");
    std::string name;
    size_t at = 0;
    if (line[0] == '@') {
      at = 1;
    } else if (line[0] == '"') {
      // Quotes inside a name are written %22, so the next quote ends it.
      size_t const q = line.find('"', 1);
      if (q == std::string::npos) return fail("'\"' expected");
      if (!Unescape(line, 1, q, name)) return fail("broken %-escape in a value name");
      if (name.empty()) return fail("an empty value name is written @");
      at = q + 1;
    } else {
      return fail("a key, a value or the end line expected");
    }
    if (at >= line.size() || line[at] != '=') return fail("'=' expected");
    ++at;
    size_t const colon = line.find(':', at);
    // The largest type, 4294967295, has ten digits. The limit also keeps the sum below from
    // overflowing its 64 bits before the range check.
    if (colon == std::string::npos || colon == at || colon - at > 10)
      return fail("a value type expected");
    unsigned long long type = 0;
    for (size_t i = at; i < colon; ++i) {
      if (line[i] < '0' || line[i] > '9') return fail("a value type expected");
      type = type * 10 + static_cast<unsigned>(line[i] - '0');
    }
    if (type > 0xFFFFFFFFull) return fail("value type out of range");
    size_t const hexLen = line.size() - colon - 1;
    if (hexLen % 2 != 0) return fail("odd number of hexadecimal digits");
    std::string bytes;
    bytes.reserve(hexLen / 2);
    for (size_t i = colon + 1; i < line.size(); i += 2) {
      int const hi = HexDigit(line[i]);
      int const lo = HexDigit(line[i + 1]);
      if (hi < 0 || lo < 0) return fail("hexadecimal digits expected");
      bytes += static_cast<char>(hi * 16 + lo);
    }
    // When a name occurs twice in a key, the later line wins.
    current->SetValue(name, static_cast<DWORD>(type), std::move(bytes));
  }
  if (lineNo == 0) {
    error = "line 1: not a hive file (empty)";
    return false;
  }
  if (!sawEnd) {
    // Reports the line on which "end" was expected, one past the last line read.
    ++lineNo;
    return fail("the file is cut short (no end line)");
  }
  return true;
}

// ---- The process-wide hive

struct Hive {
  std::mutex mutex;
  // Stays false until a path is set or the first call makes Ready bind the default one.
  bool bound = false;
  std::string path;  // empty: memory only
  // Kept open while the hive is bound, because closing it gives up the lock.
  int lockFd = -1;
  bool readOnly = false;
  std::string error;  // set: the file could not be read; every call fails
  std::unique_ptr<Tree> tree = std::make_unique<Tree>();
  std::map<uintptr_t, Key*> handles;
  // Starts at 1 so that no handle is null. Unbind does not reset it, so a handle from an earlier
  // hive is unknown afterwards instead of reaching a new key.
  uintptr_t nextHandle = 1;
  std::vector<std::unique_ptr<Key>> deletedKeys;  // deleted, still open somewhere
};

Hive& TheHive() {
  static Hive* hive = new Hive;  // never destroyed: used until the process ends
  return *hive;
}

bool ReadWholeFile(std::string const& path, std::string& out, int& err) {
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t const n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Checked after each chunk, so at most one buffer beyond the limit is ever held, even if the
    // file grows while it is read.
    if (out.size() > kMaxFileBytes) {
      ::close(fd);
      err = EFBIG;
      return false;
    }
  }
  ::close(fd);
  return true;
}

bool WriteAll(int fd, std::string const& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t const n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the data; the next round goes on from there.
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the hive file: a private temporary file beside it, flushed to disk, renamed over it.
bool SaveFile(std::string const& path, std::string const& text) {
  // It has to be in the same directory, since rename cannot cross file systems. The process id
  // keeps two processes from sharing one temporary file.
  std::string const tmp = path + ".tmp" + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  // O_EXCL with the unlink above ensures the file is newly made here, with mode 0600, and not
  // something already lying under that name.
  int const fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // The contents must reach the disk before the rename; otherwise a crash could leave the hive's
  // name on an incomplete file.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even when writing
  // failed.
  ok = ::close(fd) == 0 && ok;
  // rename swaps the file in one step: a reader finds the old hive or the new one, never a
  // mixture.
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Syncing the directory makes the rename itself durable. Its outcome is not reported, because
  // the new file is already in place. "/a/r.txt" gives "/a", "/r.txt" gives "/" and "r.txt" gives
  // ".".
  std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  if (dir.empty()) dir = path[0] == '/' ? "/" : ".";
  int const dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// Returns the hive to an empty, unbound tree and releases the file lock. The handles go before the
// keys they point to.
void Unbind(Hive& h) {
  if (h.lockFd >= 0) ::close(h.lockFd);
  h.lockFd = -1;
  h.bound = false;
  h.readOnly = false;
  h.error.clear();
  h.handles.clear();
  h.deletedKeys.clear();
  h.tree = std::make_unique<Tree>();
}

// Makes path the current hive. ERROR_SHARING_VIOLATION still leaves a readable hive, while
// ERROR_BADDB leaves h.error set, which blocks later calls until another Bind.
LONG Bind(Hive& h, std::string path) {
  Unbind(h);
  // Set before anything can fail, so Ready does not try the default path after a failed bind.
  h.bound = true;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  h.path = path;
  if (path.empty()) return ERROR_SUCCESS;
  // The lock is on a file of its own because each save replaces the hive file; a lock on that
  // would stay with the old, renamed-over one.
  std::string const lockPath = path + ".lock";
  h.lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  LONG result = ERROR_SUCCESS;
  // LOCK_NB returns at once when another process holds the lock. The contents are then still
  // loaded, but changes are refused.
  if (h.lockFd < 0 || ::flock(h.lockFd, LOCK_EX | LOCK_NB) != 0) {
    h.readOnly = true;
    result = ERROR_SHARING_VIOLATION;
  }
  std::string text;
  int err = 0;
  if (!ReadWholeFile(path, text, err)) {
    if (err == ENOENT) return result;  // an empty hive, made by the first change
    h.error = path + ": cannot be read (" + std::strerror(err) + ")";
    return ERROR_BADDB;
  }
  // Parsed apart from h.tree, so a bad file leaves the empty tree made by Unbind.
  auto tree = std::make_unique<Tree>();
  std::string why;
  if (!ParseTree(text, *tree, why)) {
    h.error = path + ": " + why;
    return ERROR_BADDB;
  }
  h.tree = std::move(tree);
  return result;
}

// Takes XDG_CONFIG_HOME if it is an absolute path, else .config under HOME. With neither, the
// empty result means a hive in memory only.
std::string DefaultHivePath() {
  char const* config = std::getenv("XDG_CONFIG_HOME");
  std::string dir;
  if (config != nullptr && config[0] == '/') {
    dir = config;
  } else if (char const* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    dir = std::string(home) + "/.config";
  } else {
    return std::string();
  }
  ::mkdir(dir.c_str(), 0700);
  dir += "/orv_coredll";
  ::mkdir(dir.c_str(), 0700);
  return dir + "/registry.txt";
}

// The hive, bound and readable, or the error code of why not.
LONG Ready(Hive& h) {
  // The code from Bind can be dropped: a lost lock still allows reading, and an unreadable file
  // shows in h.error.
  if (!h.bound) Bind(h, DefaultHivePath());
  return h.error.empty() ? ERROR_SUCCESS : ERROR_BADDB;
}

// Turns a handle into its key, setting status only when it returns null. Predefined handles count
// up from 0x80000000 in root order, so 0x80000001 is roots[1], HKEY_CURRENT_USER.
Key* Resolve(Hive& h, HKEY key, LONG& status) {
  auto const v = reinterpret_cast<uintptr_t>(key);
  if (v >= 0x80000000u && v < 0x80000000u + kRoots) return &h.tree->roots[v - 0x80000000u];
  auto it = h.handles.find(v);
  if (it == h.handles.end()) {
    status = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  // The key's memory is still there for RegCloseKey, but nothing may be read from it or added to
  // it.
  if (it->second->deleted) {
    status = ERROR_KEY_DELETED;
    return nullptr;
  }
  return it->second;
}

// Empty parts vanish: "\A\\B\" gives A and B. A null or empty path gives no parts, which stands
// for the starting key itself.
std::vector<std::string> SplitPath(LPCSTR sub) {
  std::vector<std::string> parts;
  if (sub == nullptr) return parts;
  std::string cur;
  for (char const* p = sub; *p; ++p) {
    if (*p == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Each open gets a number of its own, even for a key already open, and needs its own RegCloseKey.
HKEY NewHandle(Hive& h, Key* k) {
  uintptr_t const id = h.nextHandle++;
  h.handles[id] = k;
  ++k->handles;
  return reinterpret_cast<HKEY>(id);
}

// Writes the whole tree out after each change; there is no partial update. A hive without a path
// has nothing to save.
LONG Persist(Hive& h) {
  if (h.path.empty()) return ERROR_SUCCESS;
  return SaveFile(h.path, WriteTree(*h.tree)) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

// Runs body(hive, key) under the hive's lock, for a readable hive and a valid key handle.
template <class Body>
LONG WithKey(HKEY key, Body&& body) {
  Hive& h = TheHive();
  std::lock_guard<std::mutex> lock(h.mutex);
  LONG status = Ready(h);
  if (status != ERROR_SUCCESS) return status;
  Key* k = Resolve(h, key, status);
  if (k == nullptr) return status;
  // The lock is held during body, and the mutex is not recursive, so a body must not call the
  // public registry functions.
  return body(h, k);
}

LONG OpenOrCreate(HKEY parent, LPCSTR subKey, HKEY* result, bool create) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return WithKey(parent, [&](Hive& h, Key* k) -> LONG {
    std::vector<std::string> const parts = SplitPath(subKey);
    bool made = false;
    for (std::string const& name : parts) {
      Key* child = k->Child(name);
      if (child == nullptr) {
        if (!create) return ERROR_FILE_NOT_FOUND;
        // Tested only when a key has to be made, so creating a key that already exists works as a
        // plain open in a read-only hive.
        if (h.readOnly) return ERROR_SHARING_VIOLATION;
        child = k->AddChild(name);
        made = true;
      }
      k = child;
    }
    // One save covers all the levels made above; merely opening a key writes nothing.
    if (made) {
      LONG const saved = Persist(h);
      if (saved != ERROR_SUCCESS) return saved;
    }
    *result = NewHandle(h, k);
    return ERROR_SUCCESS;
  });
}

}  // namespace

// Switching hives drops every open handle. A null path means a hive in memory only.
LONG SetRegistryHivePath(LPCSTR path) {
  Hive& h = TheHive();
  std::lock_guard<std::mutex> lock(h.mutex);
  return Bind(h, path ? path : "");
}

std::string GetRegistryHiveError() {
  Hive& h = TheHive();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.error;
}

LONG RegOpenKeyA(HKEY parent, LPCSTR subKey, HKEY* result) {
  return OpenOrCreate(parent, subKey, result, false);
}

LONG RegCreateKeyA(HKEY parent, LPCSTR subKey, HKEY* result) {
  return OpenOrCreate(parent, subKey, result, true);
}

LONG RegCloseKey(HKEY key) {
  auto const v = reinterpret_cast<uintptr_t>(key);
  // Root handles hold no resources, so closing one neither takes the lock nor loads a hive.
  if (v >= 0x80000000u && v < 0x80000000u + kRoots) return ERROR_SUCCESS;
  Hive& h = TheHive();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto it = h.handles.find(v);
  if (it == h.handles.end()) return ERROR_INVALID_HANDLE;
  Key* k = it->second;
  h.handles.erase(it);
  // Closing the last handle of a deleted key frees it; until then deletedKeys keeps it alive.
  if (--k->handles == 0 && k->deleted) {
    auto gone = std::find_if(h.deletedKeys.begin(), h.deletedKeys.end(),
                             [k](std::unique_ptr<Key> const& d) { return d.get() == k; });
    if (gone != h.deletedKeys.end()) h.deletedKeys.erase(gone);
  }
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size) {
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  return WithKey(key, [&](Hive&, Key* k) -> LONG {
    Value const* v = k->FindValue(name ? name : "");
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = v->type;
    DWORD const n = static_cast<DWORD>(v->bytes.size());
    // Without a buffer this is a size query. With one that is too small, size receives the needed
    // length and no data is copied: a 4-byte value and *size = 2 give ERROR_MORE_DATA and *size =
    // 4. The type is stored in all these cases.
    if (data == nullptr) {
      if (size != nullptr) *size = n;
      return ERROR_SUCCESS;
    }
    if (*size < n) {
      *size = n;
      return ERROR_MORE_DATA;
    }
    if (n > 0) std::memcpy(data, v->bytes.data(), n);
    *size = n;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, BYTE const* data,
                    DWORD size) {
  if (reserved != 0 || (data == nullptr && size != 0)) return ERROR_INVALID_PARAMETER;
  return WithKey(key, [&](Hive& h, Key* k) -> LONG {
    if (h.readOnly) return ERROR_SHARING_VIOLATION;
    // A null name means the default value. The test on size avoids building a string from a null
    // data pointer.
    k->SetValue(name ? name : "", type,
                size ? std::string(reinterpret_cast<char const*>(data), size) : std::string());
    return Persist(h);
  });
}

LONG RegDeleteKeyA(HKEY parent, LPCSTR subKey) {
  return WithKey(parent, [&](Hive& h, Key* k) -> LONG {
    std::vector<std::string> const parts = SplitPath(subKey);
    if (parts.empty()) return ERROR_ACCESS_DENIED;  // a root, or the key itself
    for (std::string const& name : parts) {
      k = k->Child(name);
      if (k == nullptr) return ERROR_FILE_NOT_FOUND;
    }
    // Only a key without subkeys can go; the caller has to delete from the bottom up.
    if (!k->children.empty()) return ERROR_ACCESS_DENIED;
    if (h.readOnly) return ERROR_SHARING_VIOLATION;
    Key* const p = k->parent;
    auto it = std::find_if(p->children.begin(), p->children.end(),
                           [k](std::unique_ptr<Key> const& c) { return c.get() == k; });
    // Ownership is taken out first, since erasing the slot while it still held the key would
    // destroy it. At least one name was followed, so k is no root and its parent is set.
    std::unique_ptr<Key> owned = std::move(*it);
    p->children.erase(it);
    owned->deleted = true;
    owned->parent = nullptr;
    // Open handles still point at the key, so it moves to deletedKeys. Otherwise it is freed when
    // owned goes out of scope.
    if (owned->handles > 0) h.deletedKeys.push_back(std::move(owned));
    return Persist(h);
  });
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
  return WithKey(key, [&](Hive& h, Key* k) -> LONG {
    std::string const n = name ? name : "";
    auto it = std::find_if(k->values.begin(), k->values.end(),
                           [&n](Value const& v) { return SameName(v.name, n); });
    // Looked up before the read-only test, so a missing value reports the same error in either
    // mode.
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    if (h.readOnly) return ERROR_SHARING_VIOLATION;
    k->values.erase(it);
    return Persist(h);
  });
}

// Indexes follow the sorted order of the subkeys, so making or deleting one shifts those after it.
// The size counts the terminating null: "App" needs 4.
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD size) {
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  return WithKey(key, [&](Hive&, Key* k) -> LONG {
    if (index >= k->children.size()) return ERROR_NO_MORE_ITEMS;
    std::string const& n = k->children[index]->name;
    if (n.size() + 1 > size) return ERROR_MORE_DATA;
    std::memcpy(name, n.c_str(), n.size() + 1);
    return ERROR_SUCCESS;
  });
}

}  // namespace win32

namespace win32test {

// Parses into a tree of its own without touching the process-wide hive or its lock. The canonical
// text is what the writer makes of that tree; either output pointer may be null.
bool ParseHiveText(char const* text, std::size_t size, std::string* canonical, std::string* error) {
  win32::Tree tree;
  std::string why;
  if (!win32::ParseTree(std::string(text, size), tree, why)) {
    if (error) *error = why;
    return false;
  }
  if (canonical) *canonical = win32::WriteTree(tree);
  return true;
}

}  // namespace win32test
