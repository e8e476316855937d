// Path text functions, message patterns and the module-name helpers.
#include <orv/core/pathutil.h>

#include "pathutil_load.h"

#include <orv/core/errorx.h>
#include <orv/core/memory.h>
#include <orv/core/tary.h>
#include <orv/core/threaddata.h>
#include <orv/platform/win32_file.h>
#include <orv/platform/win32_module.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

// Index of the last separator in path, -1 when there is none.
int LastSeparator(strptr path) {
  for (int i = path.length - 1; i >= 0; --i) {
    if (PathSeparatorQ(path.chars[i])) return i;
  }
  return -1;
}

// Index of the '.' that starts the extension, -1 when the last component has none.
int ExtensionStart(strptr path) {
  for (int i = path.length - 1; i >= 0; --i) {
    char c = path.chars[i];
    if (PathSeparatorQ(c)) return -1;
    if (c == '.') return i;
  }
  return -1;
}

// One component of a path: a run of separators, then the name up to the next separator.
struct Component {
  int start;  // first separator of the run (or first name character)
  int name;   // first name character
  int end;    // one past the last name character
};

// Splits the path into components (a trailing separator run is a component with an empty name).
// Returns the number of components; comps must hold path.length + 1 entries.
int SplitComponents(strptr path, Component* comps) {
  int n = 0;
  int i = 0;
  while (i < path.length) {
    Component c;
    c.start = i;
    while (i < path.length && PathSeparatorQ(path.chars[i])) ++i;
    c.name = i;
    while (i < path.length && !PathSeparatorQ(path.chars[i])) ++i;
    c.end = i;
    comps[n++] = c;
  }
  return n;
}

// Components are equal when their separator runs have the same length and their names the
// same bytes (the two separators are alike).
bool SameComponent(strptr a, Component const& ca, strptr b, Component const& cb) {
  if (ca.name - ca.start != cb.name - cb.start) return false;
  int la = ca.end - ca.name;
  if (la != cb.end - cb.name) return false;
  return la == 0 || std::memcmp(a.chars + ca.name, b.chars + cb.name, la) == 0;
}

bool AsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A thread's spare temporary strings, the most recently released last.
struct TempStringPool {
  static constexpr int kMaxSpare = 5;
  // Room for every spare string up front, so that releasing never allocates.
  TempStringPool() : strings(kMaxSpare) {}
  ~TempStringPool() {
    for (cstring* s : strings) delete s;
  }
  TempStringPool(TempStringPool const&) = delete;
  TempStringPool& operator=(TempStringPool const&) = delete;

  TAry<cstring*> strings;
};

// The thread-local-data kind of the pools: made at load, freed per thread by the registry.
ThreadLocal<TempStringPool>& TempStringKind() {
  static ThreadLocal<TempStringPool> kind;
  return kind;
}

}  // namespace

strptr GetFileName(strptr path) {
  int end = ExtensionStart(path);
  if (end < 0) end = path.length;
  int start = end;
  while (start > 0 && !PathSeparatorQ(path.chars[start - 1])) --start;
  return strptr(path.chars + start, end - start);
}

strptr GetFileExt(strptr path) {
  int dot = ExtensionStart(path);
  if (dot < 0) return strptr();
  return strptr(path.chars + dot, path.length - dot);
}

strptr GetFilePath(strptr path) { return strptr(path.chars, LastSeparator(path) + 1); }

strptr StripExt(strptr path) {
  int dot = ExtensionStart(path);
  return dot < 0 ? path : strptr(path.chars, dot);
}

strptr StripDirName(strptr path) {
  int start = LastSeparator(path) + 1;
  return strptr(path.chars + start, path.length - start);
}

strptr StripDirComponent(strptr path) {
  int end = path.length;
  while (end > 0 && PathSeparatorQ(path.chars[end - 1])) --end;
  while (end > 0 && !PathSeparatorQ(path.chars[end - 1])) --end;
  return strptr(path.chars, end);
}

cstring GetLastDirComponent(strptr path) {
  int len = path.length;
  if (len > 0 && PathSeparatorQ(path.chars[len - 1])) --len;
  int sep = LastSeparator(strptr(path.chars, len));
  if (sep < 1) return cstring();
  return cstring(path.chars + sep + 1, len - sep - 1);
}

cstring DirFileJoin(strptr dir, strptr file) {
  if (dir.length == 0 || AbsolutePathQ(file)) return cstring(file);
  if (PathSeparatorQ(dir.chars[dir.length - 1])) return cstring(dir, file);
  return cstring(dir, strptr("/", 1), file);
}

cstring ReplaceFileName(strptr path, strptr name) { return DirFileJoin(GetFilePath(path), name); }

cstring ReplaceExt(strptr path, strptr ext) { return cstring(StripExt(path), GetFileExt(ext)); }

bool AbsolutePathQ(strptr path) { return path.length > 0 && PathSeparatorQ(path.chars[0]); }

cstring GetRelativePath(strptr from, strptr to) {
  // At most one component per character (plus one), on the stack for ordinary paths.
  Component small[2][64];
  Component* big = nullptr;
  Component* cf = small[0];
  Component* ct = small[1];
  if (from.length >= 63 || to.length >= 63) {
    int64_t bytes =
        static_cast<int64_t>(sizeof(Component)) * (int64_t{from.length} + to.length + 2);
    if (bytes > INT_MAX) throw MemErrorX("malloc failed", INT_MAX);
    big = static_cast<Component*>(malloc_chk(static_cast<int>(bytes)));
    cf = big;
    ct = big + from.length + 1;
  }
  int nf = SplitComponents(from, cf);
  int nt = SplitComponents(to, ct);
  // The last component of `from` is its file name; the ones before it are its directory.
  int dirs = nf > 0 ? nf - 1 : 0;

  int i = 0;
  bool keepTo = false;
  if (AbsolutePathQ(to)) {
    // Different roots (or a relative `from`): `to` cannot be reached by climbing.
    if (!AbsolutePathQ(from) || dirs == 0 || !SameComponent(from, cf[0], to, ct[0])) {
      keepTo = true;
    } else {
      i = 1;
    }
  }
  if (!keepTo) {
    while (i < dirs && i < nt && SameComponent(from, cf[i], to, ct[i])) ++i;
  }
  int climbs = keepTo ? 0 : dirs - i;
  strptr rest = keepTo   ? to
                : i < nt ? strptr(to.chars + ct[i].name, to.length - ct[i].name)
                         : strptr(to.chars, 0);
  free_chk(big);
  cstring result;
  for (int k = 0; k < climbs; ++k) result << "../";
  result.Add(rest);
  return result;
}

strptr GetPathFromURL(strptr url) {
  strptr p = url;
  if (p.length >= 8 && strptr(p.chars, 7).CompareNoCase(strptr("file://", 7)) == 0) {
    p = strptr(p.chars + 7, p.length - 7);
  }
  int slashes = 0;
  while (slashes < p.length && p.chars[slashes] == '/') ++slashes;
  if (slashes == 0) return p;
  int rest = p.length - slashes;
  char const* r = p.chars + slashes;
  bool drive = rest >= 2 && AsciiLetter(r[0]) && r[1] == ':' && (rest == 2 || PathSeparatorQ(r[2]));
  int keep = drive ? 0 : 1;
  return strptr(r - keep, rest + keep);
}

cstring GetFullPath(char const* path) {
  char* full = win32::_fullpath(nullptr, path, 0);
  if (!full) return cstring();
  cstring result;
  try {
    result = cstring(full);
  } catch (...) {
    std::free(full);
    throw;
  }
  std::free(full);
  return result;
}

cstring GetModuleFileNameA(win32::HINSTANCE module) {
  // The name is read whole, however long: a cut name would point at another file.
  cstring name;
  win32::DWORD size = win32::MAX_PATH;
  for (;;) {
    char* buf = name.GetBuffer(static_cast<int>(size));
    win32::DWORD n = win32::GetModuleFileNameA(module, buf, size);
    if (n == 0) {
      name.ReleaseBuffer(0);
      return cstring();
    }
    if (n < size) {
      name.ReleaseBuffer(static_cast<int>(n));
      return name;
    }
    name.ReleaseBuffer(0);
    if (size > 0x10000000u) return cstring();
    size *= 2;
  }
}

cstring GetModulePath() {
  cstring exe = GetModuleFileNameA(nullptr);
  return cstring(GetFilePath(exe));
}

cstring* GetTempString() {
  TempStringPool& pool = TempStringKind().Get();
  if (pool.strings.count > 0) {
    cstring* s = pool.strings.data[--pool.strings.count];
    s->Flush();
    return s;
  }
  return new cstring();
}

void ReleaseTempString(cstring* s) {
  if (!s) return;
  TempStringPool* pool = nullptr;
  try {
    pool = &TempStringKind().Get();
  } catch (...) {
    delete s;
    throw;
  }
  if (pool->strings.count < TempStringPool::kMaxSpare) {
    pool->strings.qAdd(s);
  } else {
    delete s;
  }
}

namespace detail {

void LoadTempStrings() { TempStringKind(); }

cstring FormatMsgText(cstring const& pattern, strptr const* args, int n) {
  strptr pat = pattern;
  // Nothing to replace: the pattern itself (sharing its block).
  bool any = false;
  for (int i = 0; i + 1 < pat.length; ++i) {
    if (pat.chars[i] == '%' && pat.chars[i + 1] >= '1' && pat.chars[i + 1] < '1' + n) {
      any = true;
      break;
    }
  }
  if (!any) return pattern;
  int64_t total = 0;
  for (int i = 0; i < pat.length; ++i) {
    if (pat.chars[i] == '%' && i + 1 < pat.length && pat.chars[i + 1] >= '1' &&
        pat.chars[i + 1] < '1' + n) {
      total += args[pat.chars[i + 1] - '1'].length;
      ++i;
    } else {
      ++total;
    }
  }
  cstring out;
  if (total > INT_MAX - 1) throw MemErrorX("malloc failed", INT_MAX);
  out.AbsReserve(static_cast<int>(total));
  int run = 0;  // start of the literal text not yet copied
  for (int i = 0; i + 1 < pat.length; ++i) {
    if (pat.chars[i] == '%' && pat.chars[i + 1] >= '1' && pat.chars[i + 1] < '1' + n) {
      out.Add(pat.chars + run, i - run);
      out.Add(args[pat.chars[i + 1] - '1']);
      ++i;
      run = i + 1;
    }
  }
  out.Add(pat.chars + run, pat.length - run);
  return out;
}

}  // namespace detail

}  // namespace orv
