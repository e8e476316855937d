// Files and directories of the win32 layer over POSIX calls.
//
// Attributes come from lstat, so a symbolic link is reported as itself; the read-only attribute
// is the owner write bit, tested on the mode and never through access(), which grants root
// everything. Share modes are kept in a table of the open file handles of this process, keyed by
// device and inode, because POSIX has no mandatory sharing.
#include <orv/platform/win32_file.h>

#include "posix_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace win32 {

namespace {

using detail::ReadAll;
using detail::WriteAll;

// Converts a caller's path for the POSIX calls. A null pointer becomes an empty string, which the
// public functions test for and mostly report as ERROR_PATH_NOT_FOUND. Only the separators change;
// drive letters and letter case pass through as they are.
std::string PosixPath(LPCSTR path) {
  std::string s(path ? path : "");
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Works on the text alone and does not touch the disk. Trailing slashes are skipped first, so
// "a/b/" gives "a"; "/x" gives "/", and a bare "x" gives ".".
std::string ParentOf(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Uses stat, so a symbolic link to a directory counts as a directory. Any failure counts as no.
bool IsDirPath(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT means "file not found" when the directory that should hold it exists, "path not
// found" when it does not, as Win32 tells the two apart.
void FailErrno(int err, const std::string& path) {
  // The IsDirPath call can overwrite errno, which is why the code arrives as a parameter. For
  // "logs/a.txt" the answer depends on whether "logs" is a directory.
  if (err == ENOENT) {
    SetLastError(IsDirPath(ParentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  } else if (err == ENOTDIR) {
    SetLastError(ERROR_PATH_NOT_FOUND);
  } else if (err == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
  } else if (err == EISDIR) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else if (err == ENOTEMPTY) {
    SetLastError(ERROR_DIR_NOT_EMPTY);
  } else if (err == ENAMETOOLONG) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
  } else {
    SetLastErrorFromErrno(err);
  }
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return 0;
}

// Looks at the owner bit alone: 0464 counts as read-only although the group may write.
bool ReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// --- share modes ---------------------------------------------------------------------------

struct ShareEntry {
  DWORD access;
  DWORD share;
};

// Maps a file's identity to the claims of its open handles, one entry per handle, so a file opened
// twice has two. The pointers lead into live FileObjects, which must take their entry out before
// they die. Each access to the map needs the lock.
struct ShareTable {
  std::mutex lock;
  std::multimap<std::pair<dev_t, ino_t>, ShareEntry*> open;
};

ShareTable& Shares() {
  // Allocated once and not destroyed, so a FileObject released late in process exit still finds a
  // usable table and mutex.
  static ShareTable* table = new ShareTable;
  return *table;
}

// Whether a new open with (access, share) conflicts with an open handle, as Win32 decides it.
bool ShareConflictLocked(ShareTable& t, dev_t dev, ino_t ino, DWORD access, DWORD share) {
  // The caller must hold t.lock, and keep it until its own entry is added if it means to register
  // one.
  auto range = t.open.equal_range({dev, ino});
  for (auto it = range.first; it != range.second; ++it) {
    const ShareEntry& e = *it->second;
    // The test runs both ways: the new access against what each holder shares, then each holder's
    // access against what the newcomer shares. If a reader shares only reading, a new open for
    // writing fails on the second test even when it shares everything itself.
    if ((access & GENERIC_READ) && !(e.share & FILE_SHARE_READ)) return true;
    if ((access & GENERIC_WRITE) && !(e.share & FILE_SHARE_WRITE)) return true;
    if ((e.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
    if ((e.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
  }
  return false;
}

// Whether some handle of this process keeps the file from being deleted or renamed.
bool DeleteConflict(dev_t dev, ino_t ino) {
  // Takes the table's lock itself. The mutex is not recursive, so a caller already holding it
  // would deadlock.
  ShareTable& t = Shares();
  std::lock_guard<std::mutex> guard(t.lock);
  auto range = t.open.equal_range({dev, ino});
  for (auto it = range.first; it != range.second; ++it) {
    // One handle opened without FILE_SHARE_DELETE is enough to block, whatever the others allow.
    if (!(it->second->share & FILE_SHARE_DELETE)) return true;
  }
  return false;
}

bool DeleteConflictPath(const std::string& path) {
  struct stat st;
  // A link is exempt because renaming over it replaces the link and leaves its target alone. A
  // missing path has nothing to protect.
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  return DeleteConflict(st.st_dev, st.st_ino);
}

// Owns one descriptor together with its claim in the share table. Construction takes over the
// descriptor, Share() then registers the claim, and closing the handle or destroying the object
// withdraws it. The table stores the address of entry_, so the object must stay in place while
// shared.
class FileObject final : public KernelObject {
 public:
  FileObject(int fd, DWORD access, DWORD share, dev_t dev, ino_t ino)
      : fd_(fd), entry_{access, share}, dev_(dev), ino_(ino) {}
  ~FileObject() override {
    // Needed as well as OnClose, because an object that fails before it gets a handle goes
    // straight to destruction.
    Unshare();
    ::close(fd_);
  }
  // The handle is gone: its share claims end now, the descriptor when the last user lets go.
  void OnClose() override { Unshare(); }

  bool Share() {
    ShareTable& t = Shares();
    // Check and insertion happen under one lock, so two threads opening the same file cannot both
    // pass the check before either is listed.
    std::lock_guard<std::mutex> guard(t.lock);
    if (ShareConflictLocked(t, dev_, ino_, entry_.access, entry_.share)) return false;
    t.open.emplace(std::make_pair(dev_, ino_), &entry_);
    shared_ = true;
    return true;
  }

  // The number is only borrowed: hold the shared_ptr for as long as it is in use, or the
  // descriptor may be closed and its number reused.
  int fd() const { return fd_; }
  // Answers from the access asked for at open, not from the descriptor's flags. A handle opened
  // with access 0 has a readable descriptor and is still refused.
  bool CanRead() const { return (entry_.access & GENERIC_READ) != 0; }
  bool CanWrite() const { return (entry_.access & GENERIC_WRITE) != 0; }

 private:
  void Unshare() {
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> guard(t.lock);
    // Makes a second call harmless, since OnClose and the destructor can both come here. The flag
    // is read under the lock because those may run on different threads.
    if (!shared_) return;
    auto range = t.open.equal_range({dev_, ino_});
    for (auto it = range.first; it != range.second; ++it) {
      // Compared by address, since several handles on one file share the same key and only this
      // one's claim may go.
      if (it->second == &entry_) {
        t.open.erase(it);
        break;
      }
    }
    shared_ = false;
  }

  int fd_;
  ShareEntry entry_;
  dev_t dev_;
  ino_t ino_;
  bool shared_ = false;
};

// The returned shared_ptr keeps the descriptor open through the caller's work, even if another
// thread closes the handle meanwhile.
std::shared_ptr<FileObject> LookupFile(HANDLE h) { return LookupHandleAs<FileObject>(h); }

// Repeats an open that a signal interrupted. On failure errno is that of the last attempt, and
// callers read it straight away. The mode matters only with O_CREAT.
int OpenRetry(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

DWORD AttributesOf(const struct stat& st) {
  // May return 0 for an ordinary writable file; EntryAttributes turns that into
  // FILE_ATTRIBUTE_NORMAL.
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) a |= FILE_ATTRIBUTE_DEVICE;
  if (ReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

// Attributes of an entry whose lstat is `lst`; `target` is the stat of what a link leads to.
DWORD EntryAttributes(const struct stat& lst, const struct stat* target) {
  if (!S_ISLNK(lst.st_mode)) {
    DWORD a = AttributesOf(lst);
    return a ? a : DWORD{FILE_ATTRIBUTE_NORMAL};
  }
  DWORD a = FILE_ATTRIBUTE_REPARSE_POINT;
  // Only the directory and read-only bits are taken from the target. A dangling link has no
  // target, so it reports the reparse point bit alone.
  if (target) a |= AttributesOf(*target) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
  return a;
}

FILETIME ToFileTime(const struct timespec& ts) {
  // Seconds from 1601-01-01 to 1970-01-01.
  const int64_t epoch = 11644473600LL;
  // FILETIME counts units of 100 nanoseconds. One second and 250 ns after the Unix epoch gives
  // 11644473601 * 10000000 + 2. Times before 1601 would be negative and are held at 0.
  int64_t t = (static_cast<int64_t>(ts.tv_sec) + epoch) * 10000000LL + ts.tv_nsec / 100;
  if (t < 0) t = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) >> 32);
  return ft;
}

// --- Win32 wildcards -----------------------------------------------------------------------

enum : char { kDosStar = 1, kDosQm = 2, kDosDot = 3 };

// Turns '*' before '.', every '?', and '.' before a wildcard or at the end into the DOS forms,
// which give "*.*", "*." and "?" their Win32 meanings.
std::string DosPattern(const std::string& p) {
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    char next = i + 1 < p.size() ? p[i + 1] : '\0';
    // "*.*" becomes kDosStar, kDosDot, '*', and since kDosDot may match nothing at the end of a
    // name, it also matches "readme". "*." becomes kDosStar, kDosDot and matches names without an
    // extension.
    if (c == '*' && next == '.') {
      out += kDosStar;
    } else if (c == '?') {
      out += kDosQm;
    } else if (c == '.' && (next == '\0' || next == '*' || next == '?')) {
      // The dot in "*.txt" is followed by a plain letter, so it stays literal and the name must
      // really contain it.
      out += kDosDot;
    } else {
      out += c;
    }
  }
  return out;
}

// Folds ASCII letters only and ignores the locale; bytes of UTF-8 sequences are compared exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches a name against a pattern from DosPattern by recursion with a memo. Each position pair is
// computed at most once, so a pattern with many stars costs at most pattern length times name
// length instead of growing exponentially. Both strings are held by reference and must outlive the
// matcher.
class WildMatcher {
 public:
  WildMatcher(const std::string& pattern, const std::string& name)
      : p_(pattern), n_(name), memo_((p_.size() + 1) * (n_.size() + 1), 0) {
    size_t dot = n_.rfind('.');
    // A name without a dot gets its length here, so kDosStar can then run to the end.
    lastDot_ = dot == std::string::npos ? n_.size() : dot;
  }
  bool Match() { return At(0, 0); }

 private:
  bool At(size_t pi, size_t ni) {
    // 0 means not yet computed, 1 a match and 2 no match. The row width is one more than the name
    // length because the position after the last character is also a state.
    char& m = memo_[pi * (n_.size() + 1) + ni];
    if (m) return m == 1;
    bool r = Compute(pi, ni);
    m = r ? 1 : 2;
    return r;
  }
  bool Compute(size_t pi, size_t ni) {
    const size_t N = n_.size();
    if (pi == p_.size()) return ni == N;
    char c = p_[pi];
    switch (c) {
      case '*':
        // Either the star ends here, or it swallows one more character and stays active.
        return At(pi + 1, ni) || (ni < N && At(pi, ni + 1));
      // For "a.b.txt" against "*.txt" the star may pass the first dot but halts at the one before
      // "txt", where the literal part takes over.
      case kDosStar:
        // Any run that stops short of the name's last dot.
        return At(pi + 1, ni) || (ni < N && ni != lastDot_ && At(pi, ni + 1));
      case kDosQm:
        if (ni < N && n_[ni] != '.') return At(pi + 1, ni + 1);
        {
          size_t pj = pi;
          while (pj < p_.size() && p_[pj] == kDosQm) ++pj;
          return At(pj, ni);
        }
      case kDosDot:
        // Takes a real dot if there is one, and otherwise succeeds only at the end of the name
        // without consuming anything.
        if (ni < N && n_[ni] == '.') return At(pi + 1, ni + 1);
        return ni == N && At(pi + 1, ni);
      default:
        return ni < N && Lower(n_[ni]) == Lower(c) && At(pi + 1, ni + 1);
    }
  }

  const std::string& p_;
  const std::string& n_;
  std::vector<char> memo_;
  size_t lastDot_;
};

// Holds a listing in progress: the matching names, collected and sorted when the search began, and
// the directory descriptor they are looked up against. Files created later do not appear. The
// object owns the descriptor and closes it on destruction.
class FindObject final : public KernelObject {
 public:
  FindObject(int dirFd, std::vector<std::string> names) : dirFd_(dirFd), names_(std::move(names)) {}
  ~FindObject() override { ::close(dirFd_); }
  bool ClosableByCloseHandle() const override { return false; }

  // Fills data with the next entry that still exists; false at the end.
  bool Next(WIN32_FIND_DATAA* data) {
    while (next_ < names_.size()) {
      // The index moves on before the entry is examined, so a vanished file is skipped once and
      // not tried again.
      const std::string& name = names_[next_++];
      struct stat lst;
      // Looked up relative to the open directory, so a later change of the current directory does
      // not disturb the search. Attributes and times are read now, not when the search began.
      if (::fstatat(dirFd_, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
      struct stat target;
      bool haveTarget = S_ISLNK(lst.st_mode) && ::fstatat(dirFd_, name.c_str(), &target, 0) == 0;
      // Cleared only once an entry is found, so the caller's data is left untouched when the
      // listing has run out.
      std::memset(data, 0, sizeof *data);
      data->dwFileAttributes = EntryAttributes(lst, haveTarget ? &target : nullptr);
      data->ftCreationTime = ToFileTime(lst.st_ctim);
      data->ftLastAccessTime = ToFileTime(lst.st_atim);
      data->ftLastWriteTime = ToFileTime(lst.st_mtim);
      // Only regular files report a size; directories and links give 0.
      uint64_t size = S_ISREG(lst.st_mode) ? static_cast<uint64_t>(lst.st_size) : 0;
      data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
      data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
      std::snprintf(data->cFileName, sizeof data->cFileName, "%s", name.c_str());
      return true;
    }
    return false;
  }

 private:
  int dirFd_;
  std::vector<std::string> names_;
  size_t next_ = 0;
};

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Copies the bytes of one open file to another.
bool CopyContents(int from, int to) {
  std::vector<char> buf(size_t{1} << 18);
  for (;;) {
    size_t got = 0;
    if (!ReadAll(from, buf.data(), buf.size(), &got)) return false;
    if (got == 0) return true;
    size_t put = 0;
    if (!WriteAll(to, buf.data(), got, &put)) return false;
    // A short block is taken as the end of the file, which saves one more read. A file that is an
    // exact multiple of the buffer ends through the zero-length read above.
    if (got < buf.size()) return true;
  }
}

// A rename changes the directory, so its durability needs an fsync of the directory itself. This
// is best effort: the rename has already happened, and errors are not reported.
void SyncDirectoryOf(const std::string& path) {
  int fd = OpenRetry(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

DWORD CopyOut(const std::string& s, DWORD n, char* buf) {
  // Needs room for the terminator. For "/tmp/" a buffer of 6 is filled and 5 is returned; with 5
  // nothing is written and 6 is returned. The caller tells the cases apart by comparing the result
  // with n.
  if (n > s.size() && buf) {
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return static_cast<DWORD>(s.size());
  }
  return static_cast<DWORD>(s.size() + 1);
}

}  // namespace

// --- file handles --------------------------------------------------------------------------

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  std::shared_ptr<FileObject> tmpl;
  if (templateFile) {
    tmpl = LookupFile(templateFile);
    // The template is read for its owner and mode further down; holding the pointer keeps its
    // descriptor open until then.
    if (!tmpl || !tmpl->CanRead()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
  }
  // The two comparisons on disposition depend on its constants being consecutive.
  // TRUNCATE_EXISTING needs write access because ftruncate fails on a read-only descriptor.
  if (!name || (security && security->lpSecurityDescriptor) ||
      (access & ~(GENERIC_READ | GENERIC_WRITE)) || (flagsAndAttributes & FILE_FLAG_OVERLAPPED) ||
      disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = PosixPath(name);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC | O_NOCTTY;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) {
    flags |= O_RDWR;
  } else if (access & GENERIC_WRITE) {
    flags |= O_WRONLY;
  } else {
    // Access 0 also ends up here, since POSIX needs some access mode; FileObject still refuses
    // reads on such a handle.
    flags |= O_RDONLY;
  }
  // 0444 leaves out the owner write bit, which is what this layer reports as read-only. The
  // creating descriptor can still write, because the mode only governs later opens. The umask
  // applies to both values.
  mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  int fd = -1;
  bool existed = false;
  bool created = false;
  switch (disposition) {
    case CREATE_NEW:
      fd = OpenRetry(path.c_str(), flags | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      created = fd >= 0;
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Create exclusively first, so we know whether the file was there; a file that vanishes
      // in between is simply created on the next round.
      for (int round = 0; round < 8 && fd < 0; ++round) {
        fd = OpenRetry(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
          created = true;
          break;
        }
        if (errno != EEXIST) break;
        fd = OpenRetry(path.c_str(), flags, 0);
        if (fd >= 0) {
          existed = true;
          break;
        }
        if (errno != ENOENT) break;
      }
      break;
    default:
      // Covers OPEN_EXISTING and TRUNCATE_EXISTING. Nothing is truncated yet, because the share
      // check has still to agree.
      fd = OpenRetry(path.c_str(), flags, 0);
      existed = fd >= 0;
      break;
  }
  if (fd < 0) {
    FailErrno(errno, path);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  DWORD error = 0;
  if (::fstat(fd, &st) != 0) {
    error = ErrorFromErrno(errno);
  } else if (S_ISDIR(st.st_mode)) {
    // POSIX lets a directory be opened for reading, so it has to be turned away here.
    error = ERROR_ACCESS_DENIED;
  } else if (existed && (access & GENERIC_WRITE) && S_ISREG(st.st_mode) &&
             ReadOnlyMode(st.st_mode)) {
    error = ERROR_ACCESS_DENIED;
  }
  if (error) {
    ::close(fd);
    // A call that fails should not leave behind the empty file it has just made.
    if (created) ::unlink(path.c_str());
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // An existing file keeps its own owner and mode; the template shapes only a new one. The mask
  // 0777 leaves out the set-id and sticky bits.
  if (created && tmpl) {
    struct stat ts;
    if (::fstat(tmpl->fd(), &ts) == 0) {
      // The owner first: changing it may clear bits that fchmod then sets again.
      if (::fchown(fd, ts.st_uid, ts.st_gid) != 0 &&
          ::fchown(fd, static_cast<uid_t>(-1), ts.st_gid) != 0) {
        // Not allowed to give the file away: it stays the caller's.
      }
      ::fchmod(fd, ts.st_mode & 0777);
    }
  }
  auto obj = std::make_shared<FileObject>(fd, access, share, st.st_dev, st.st_ino);
  // From here the object owns the descriptor, so the failure returns below need no close of their
  // own.
  if (!obj->Share()) {
    if (created) ::unlink(path.c_str());
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  // Runs only after the share claim is granted. Opening with O_TRUNC instead would empty a file
  // that another handle holds, even when this call is then refused.
  if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
      S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = RegisterHandle(std::move(obj));
  // The last error is set on success too: ERROR_ALREADY_EXISTS is how the caller learns that an
  // existing file was opened or overwritten.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return h;
}

BOOL ReadFile(HANDLE h, void* buf, DWORD n, DWORD* done, OVERLAPPED* overlapped) {
  // Cleared before any check, so a caller that ignores the result does not see a stale count.
  if (done) *done = 0;
  if (overlapped || (!buf && n)) return Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<FileObject> f = LookupFile(h);
  if (!f) return 0;
  if (!f->CanRead()) return Fail(ERROR_ACCESS_DENIED);
  size_t got = 0;
  bool ok = ReadAll(f->fd(), static_cast<char*>(buf), n, &got);
  // Saved at once, before another call can change it. The count is stored even on failure, so the
  // caller learns how much arrived.
  int err = errno;
  if (done) *done = static_cast<DWORD>(got);
  if (!ok) {
    SetLastErrorFromErrno(err);
    return 0;
  }
  return 1;
}

BOOL WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* done, OVERLAPPED* overlapped) {
  if (done) *done = 0;
  if (overlapped || (!buf && n)) return Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<FileObject> f = LookupFile(h);
  if (!f) return 0;
  if (!f->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  size_t put = 0;
  bool ok = WriteAll(f->fd(), static_cast<const char*>(buf), n, &put);
  // Kept for the same reason as in ReadFile. A full disk gets its own code below, and the bytes
  // written before it filled are still reported.
  int err = errno;
  if (done) *done = static_cast<DWORD>(put);
  if (!ok) {
    SetLastError(err == ENOSPC ? DWORD{ERROR_DISK_FULL} : ErrorFromErrno(err));
    return 0;
  }
  return 1;
}

DWORD SetFilePointer(HANDLE h, LONG low, LONG* high, DWORD method) {
  std::shared_ptr<FileObject> f = LookupFile(h);
  if (!f) return INVALID_SET_FILE_POINTER;
  int whence = method == FILE_BEGIN     ? SEEK_SET
               : method == FILE_CURRENT ? SEEK_CUR
               : method == FILE_END     ? SEEK_END
                                        : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // With high given, the two halves form one signed 64-bit number: high -1 and low -16 make -16.
  // Low goes through uint32_t so that its sign bit does not spill into the upper half. Without
  // high, low alone is signed.
  int64_t distance =
      high ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                  static_cast<uint32_t>(low))
           : static_cast<int64_t>(low);
  // The starting point is found first so the target can be checked before the descriptor moves. In
  // a 100-byte file, FILE_END with -10 gives 90, while -101 fails with ERROR_NEGATIVE_SEEK and
  // leaves the position unchanged.
  off_t from = 0;
  if (whence == SEEK_CUR) {
    from = ::lseek(f->fd(), 0, SEEK_CUR);
  } else if (whence == SEEK_END) {
    struct stat st;
    from = ::fstat(f->fd(), &st) == 0 ? st.st_size : -1;
  }
  if (from < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t target;
  if (__builtin_add_overflow(static_cast<int64_t>(from), distance, &target) || target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without high the caller could not receive the upper half of the new position, so the move is
  // refused before it happens.
  if (!high && target > int64_t{0xFFFFFFFF}) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(f->fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (high) *high = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  // A low half of 0xFFFFFFFF is both a valid position and the failure value; a cleared last error
  // lets the caller tell them apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(static_cast<uint64_t>(target) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE h, DWORD* high) {
  std::shared_ptr<FileObject> f = LookupFile(h);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (::fstat(f->fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // A 5 GiB file is 0x140000000 bytes: high receives 1 and the function returns 0x40000000.
  if (high) *high = static_cast<DWORD>(size >> 32);
  // Cleared for the same reason as in SetFilePointer, since INVALID_FILE_SIZE can also be a
  // genuine low half.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE h) {
  std::shared_ptr<FileObject> f = LookupFile(h);
  if (!f) return 0;
  if (!f->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  // The current position becomes the new length. It cuts the file short or, when it lies past the
  // end, extends it with zero bytes.
  off_t pos = ::lseek(f->fd(), 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f->fd(), pos) != 0) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  return 1;
}

BOOL FlushFileBuffers(HANDLE h) {
  std::shared_ptr<FileObject> f = LookupFile(h);
  if (!f) return 0;
  if (!f->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  int r;
  do {
    // Returns only when the kernel reports the data as flushed; a signal merely restarts the wait.
    r = ::fsync(f->fd());
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  return 1;
}

// --- attributes ----------------------------------------------------------------------------

DWORD GetFileAttributesA(LPCSTR path) {
  std::string p = PosixPath(path);
  struct stat lst;
  if (p.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (::lstat(p.c_str(), &lst) != 0) {
    FailErrno(errno, p);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat target;
  // This stat follows the link. If it fails the link is dangling, and it is still reported as an
  // existing entry.
  bool haveTarget = S_ISLNK(lst.st_mode) && ::stat(p.c_str(), &target) == 0;
  return EntryAttributes(lst, haveTarget ? &target : nullptr);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  const DWORD accepted = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                         FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_TEMPORARY;
  if (attributes & ~accepted) return Fail(ERROR_INVALID_PARAMETER);
  std::string p = PosixPath(path);
  if (p.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  // Both stat and chmod follow links, so the file a link leads to is the one changed.
  if (::stat(p.c_str(), &st) != 0) {
    FailErrno(errno, p);
    return 0;
  }
  mode_t mode = st.st_mode & 07777;
  // Setting read-only clears all three write bits, but clearing it gives back only the owner's:
  // 0664 becomes 0444 and then 0644. The other accepted attributes have no effect on the file.
  mode_t wanted =
      (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  // Skipped when nothing changes, so the call also succeeds on a file whose mode the process may
  // not alter.
  if (wanted != mode && ::chmod(p.c_str(), wanted) != 0) {
    FailErrno(errno, p);
    return 0;
  }
  return 1;
}

// --- names ---------------------------------------------------------------------------------

BOOL DeleteFileA(LPCSTR path) {
  std::string p = PosixPath(path);
  if (p.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) {
    FailErrno(errno, p);
    return 0;
  }
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // A link is removed without these checks, since its target is unaffected. For other files the
  // read-only test must be made by hand, because unlink looks at the directory's permissions and
  // not the file's.
  if (!S_ISLNK(st.st_mode)) {
    if (ReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (DeleteConflict(st.st_dev, st.st_ino)) return Fail(ERROR_SHARING_VIOLATION);
  }
  if (::unlink(p.c_str()) != 0) {
    FailErrno(errno, p);
    return 0;
  }
  return 1;
}

BOOL CopyFileExA(LPCSTR from, LPCSTR to, void* progress, void* data, BOOL* cancel, DWORD flags) {
  if (progress || data || cancel ||
      (flags & ~DWORD{COPY_FILE_FAIL_IF_EXISTS | COPY_FILE_COPY_SYMLINK})) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const bool failIfExists = (flags & COPY_FILE_FAIL_IF_EXISTS) != 0;
  std::string src = PosixPath(from);
  std::string dst = PosixPath(to);
  if (src.empty() || dst.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat lsrc;
  if (::lstat(src.c_str(), &lsrc) != 0) {
    FailErrno(errno, src);
    return 0;
  }
  struct stat ldst;
  bool dstExists = ::lstat(dst.c_str(), &ldst) == 0;
  // The lstat also sees a dangling link, so such a name counts as existing.
  if (dstExists && failIfExists) return Fail(ERROR_FILE_EXISTS);
  if (dstExists && S_ISDIR(ldst.st_mode)) return Fail(ERROR_ACCESS_DENIED);

  if ((flags & COPY_FILE_COPY_SYMLINK) && S_ISLNK(lsrc.st_mode)) {
    // st_size is normally the length of the link's text, but some file systems report 0, hence the
    // fallback of 255. readlink adds no terminator, so one byte is held back for it.
    std::vector<char> target(static_cast<size_t>(lsrc.st_size > 0 ? lsrc.st_size : 255) + 2);
    ssize_t len = ::readlink(src.c_str(), target.data(), target.size() - 1);
    if (len < 0) {
      FailErrno(errno, src);
      return 0;
    }
    target[static_cast<size_t>(len)] = '\0';
    // symlink cannot replace an existing name, so the old entry has to go first.
    if (dstExists) {
      if (!S_ISLNK(ldst.st_mode) && ReadOnlyMode(ldst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
      if (::unlink(dst.c_str()) != 0) {
        FailErrno(errno, dst);
        return 0;
      }
    }
    if (::symlink(target.data(), dst.c_str()) != 0) {
      if (errno == EEXIST) return Fail(ERROR_FILE_EXISTS);
      FailErrno(errno, dst);
      return 0;
    }
    return 1;
  }

  int in = OpenRetry(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (in < 0) {
    FailErrno(errno, src);
    return 0;
  }
  struct stat ssrc;
  if (::fstat(in, &ssrc) != 0 || S_ISDIR(ssrc.st_mode)) {
    ::close(in);
    return Fail(ERROR_ACCESS_DENIED);
  }
  {
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> guard(t.lock);
    // The copy counts as a reader that lets others read, so it fails while a handle of this
    // process has the source open for writing. The enclosing braces drop the lock before the
    // destination check takes the same mutex again.
    if (ShareConflictLocked(t, ssrc.st_dev, ssrc.st_ino, GENERIC_READ, FILE_SHARE_READ)) {
      ::close(in);
      return Fail(ERROR_SHARING_VIOLATION);
    }
  }
  int out;
  bool created = false;
  if (!dstExists) {
    // Private until the contents are in; the source's permissions are applied at the end.
    out = OpenRetry(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 && errno == EEXIST) {
      ::close(in);
      return Fail(ERROR_FILE_EXISTS);
    }
    created = out >= 0;
  } else {
    struct stat sdst;
    if (::stat(dst.c_str(), &sdst) == 0) {
      // Compares identity and not names, which catches a hard link or a symbolic link to the
      // source. Opening with O_TRUNC would empty the source before it was read.
      if (sdst.st_dev == ssrc.st_dev && sdst.st_ino == ssrc.st_ino) {
        ::close(in);
        return Fail(ERROR_SHARING_VIOLATION);
      }
      if (S_ISDIR(sdst.st_mode) || (S_ISREG(sdst.st_mode) && ReadOnlyMode(sdst.st_mode))) {
        ::close(in);
        return Fail(ERROR_ACCESS_DENIED);
      }
      ShareTable& t = Shares();
      std::lock_guard<std::mutex> guard(t.lock);
      // A share mode of 0 means that any handle of this process with read or write access to the
      // destination stops the copy.
      if (ShareConflictLocked(t, sdst.st_dev, sdst.st_ino, GENERIC_WRITE, 0)) {
        ::close(in);
        return Fail(ERROR_SHARING_VIOLATION);
      }
    }
    out = OpenRetry(dst.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0600);
  }
  if (out < 0) {
    int err = errno;
    ::close(in);
    FailErrno(err, dst);
    return 0;
  }
  // The mode is applied only after a complete copy. 0777 leaves out the set-id and sticky bits.
  bool ok = CopyContents(in, out) && ::fchmod(out, ssrc.st_mode & 0777) == 0;
  int err = errno;
  ::close(in);
  // close can be the first call to report a delayed write error, so its result counts. An earlier
  // failure keeps its own error code.
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // Only a file this call created is removed; an existing name is left in place.
    if (created) ::unlink(dst.c_str());
    SetLastError(err == ENOSPC ? DWORD{ERROR_DISK_FULL} : ErrorFromErrno(err));
    return 0;
  }
  return 1;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  // A symbolic link as source is followed here, because the flag that copies the link itself is
  // not passed.
  return CopyFileExA(from, to, nullptr, nullptr, nullptr,
                     failIfExists ? DWORD{COPY_FILE_FAIL_IF_EXISTS} : DWORD{0});
}

BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, void* exclude,
                  void* reserved) {
  if (exclude || reserved ||
      (flags & ~DWORD{REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS})) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::string dst = PosixPath(replaced);
  std::string src = PosixPath(replacement);
  std::string bak = backup ? PosixPath(backup) : std::string();
  if (dst.empty() || src.empty() || (backup && bak.empty())) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat ldst;
  if (::lstat(dst.c_str(), &ldst) != 0) {
    FailErrno(errno, dst);
    return 0;
  }
  if (S_ISDIR(ldst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(ldst.st_mode)) {
    if (ReadOnlyMode(ldst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // Neither file may be held without delete sharing, since the rename takes away the old file's
    // name and gives the replacement a new one.
    if (DeleteConflict(ldst.st_dev, ldst.st_ino)) return Fail(ERROR_SHARING_VIOLATION);
  }
  struct stat lsrc;
  if (::lstat(src.c_str(), &lsrc) != 0) {
    FailErrno(errno, src);
    return 0;
  }
  if (!S_ISREG(lsrc.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (DeleteConflict(lsrc.st_dev, lsrc.st_ino)) return Fail(ERROR_SHARING_VIOLATION);
  {
    // O_NOFOLLOW makes the open fail if the name has become a link since the lstat above.
    int fd = OpenRetry(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
      FailErrno(errno, src);
      return 0;
    }
    // The replacement takes on the old file's owner and mode before the rename, so the name does
    // not appear with other permissions in between. For a link there is nothing to carry over.
    if (!S_ISLNK(ldst.st_mode)) {
      if (::fchown(fd, ldst.st_uid, ldst.st_gid) != 0) {
        // Not allowed to give the file away: it stays the caller's.
      }
      ::fchmod(fd, ldst.st_mode & 0777);
    }
    int r = 0;
    if (flags & REPLACEFILE_WRITE_THROUGH) {
      do {
        // The contents go to disk before the rename. In the other order, a crash could leave the
        // final name pointing at data that was not yet written.
        r = ::fsync(fd);
      } while (r != 0 && errno == EINTR);
    }
    int err = errno;
    ::close(fd);
    if (r != 0) {
      SetLastErrorFromErrno(err);
      return 0;
    }
  }
  bool madeBackup = false;
  if (backup) {
    // The link gives the old file a second name, so the destination stays present until the rename
    // swaps it. link does not overwrite, so an existing backup is reported and kept.
    if (::link(dst.c_str(), bak.c_str()) == 0) {
      madeBackup = true;
    } else if (errno == EEXIST) {
      return Fail(ERROR_ALREADY_EXISTS);
    } else {
      // A file system without hard links: a copy serves as the backup.
      if (!CopyFileExA(replaced, backup, nullptr, nullptr, nullptr,
                       COPY_FILE_FAIL_IF_EXISTS | COPY_FILE_COPY_SYMLINK)) {
        // The copy reports an existing target differently from the link path; this makes both give
        // the same code.
        if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
        return 0;
      }
      madeBackup = true;
    }
  }
  // rename replaces the destination in one step, so others see either the old file or the new one.
  if (::rename(src.c_str(), dst.c_str()) != 0) {
    int err = errno;
    // The destination still holds the old file, so the extra name is taken away again.
    if (madeBackup) ::unlink(bak.c_str());
    FailErrno(err, dst);
    return 0;
  }
  if (flags & REPLACEFILE_WRITE_THROUGH) SyncDirectoryOf(dst);
  return 1;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  const DWORD known = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
  if (flags & ~known) return Fail(ERROR_INVALID_PARAMETER);
  std::string src = PosixPath(from);
  std::string dst = PosixPath(to);
  if (src.empty() || dst.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat lsrc;
  if (::lstat(src.c_str(), &lsrc) != 0) {
    FailErrno(errno, src);
    return 0;
  }
  // A link can be moved while its target is open, because only the link's own name changes.
  if (!S_ISLNK(lsrc.st_mode) && DeleteConflict(lsrc.st_dev, lsrc.st_ino)) {
    return Fail(ERROR_SHARING_VIOLATION);
  }
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  int r;
  if (replace) {
    struct stat ldst;
    if (::lstat(dst.c_str(), &ldst) == 0) {
      // A directory is neither replaced nor used to replace an existing entry; with a free
      // destination name it can still be moved.
      if (S_ISDIR(ldst.st_mode) || S_ISDIR(lsrc.st_mode)) return Fail(ERROR_ACCESS_DENIED);
      if (!S_ISLNK(ldst.st_mode) && ReadOnlyMode(ldst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
      if (DeleteConflictPath(dst)) return Fail(ERROR_SHARING_VIOLATION);
    }
    r = ::rename(src.c_str(), dst.c_str());
  } else {
    // Checks for an existing destination and renames in one step, so no other process can create
    // the name in between.
    r = ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // The file system cannot rename without replacing: a hard link cannot replace anything.
      if (!S_ISDIR(lsrc.st_mode)) {
        r = ::link(src.c_str(), dst.c_str());
        // The move is complete only when the old name is gone. If that fails the new name is
        // removed, so the file does not keep two.
        if (r == 0 && ::unlink(src.c_str()) != 0) {
          int err = errno;
          ::unlink(dst.c_str());
          errno = err;
          r = -1;
        }
      } else {
        struct stat ldst;
        // Directories cannot be hard linked, and a plain rename would silently replace an empty
        // directory, so the name is checked first.
        if (::lstat(dst.c_str(), &ldst) == 0) return Fail(ERROR_ALREADY_EXISTS);
        r = ::rename(src.c_str(), dst.c_str());
      }
    }
  }
  if (r != 0) {
    int err = errno;
    if (err == EXDEV) {
      // Crossing file systems needs a copy, and CopyFileExA does not copy directories.
      if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(lsrc.st_mode)) {
        return Fail(ERROR_NOT_SAME_DEVICE);
      }
      // A link is moved as a link. Without MOVEFILE_REPLACE_EXISTING the copy must also refuse an
      // existing destination, as the rename did.
      DWORD copyFlags = COPY_FILE_COPY_SYMLINK | (replace ? 0 : DWORD{COPY_FILE_FAIL_IF_EXISTS});
      if (!CopyFileExA(from, to, nullptr, nullptr, nullptr, copyFlags)) {
        if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
        return 0;
      }
      // The source goes only after the copy has succeeded. If it cannot be removed, the copy is
      // withdrawn and the move fails.
      if (::unlink(src.c_str()) != 0) {
        err = errno;
        ::unlink(dst.c_str());
        FailErrno(err, src);
        return 0;
      }
    } else {
      if (err == EEXIST || err == ENOTEMPTY) return Fail(ERROR_ALREADY_EXISTS);
      // The source was found above, so ENOENT most likely concerns the destination's directory,
      // and its path is used to choose the error.
      FailErrno(err, err == ENOENT ? dst : src);
      return 0;
    }
  }
  if (flags & MOVEFILE_WRITE_THROUGH) SyncDirectoryOf(dst);
  return 1;
}

// Does not replace an existing destination, but may fall back to copying a file across file
// systems.
BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED); }

// --- directories ---------------------------------------------------------------------------

BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* security) {
  if (security && security->lpSecurityDescriptor) return Fail(ERROR_INVALID_PARAMETER);
  std::string p = PosixPath(path);
  if (p.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (::mkdir(p.c_str(), 0777) != 0) {
    int err = errno;
    // For mkdir a missing entry means the parent path, so "file not found" would mislead.
    if (err == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
    FailErrno(err, p);
    return 0;
  }
  return 1;
}

BOOL RemoveDirectoryA(LPCSTR path) {
  std::string p = PosixPath(path);
  if (p.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) {
    FailErrno(errno, p);
    return 0;
  }
  // lstat on a name ending in a slash would follow the link, which is why the slashes are stripped
  // above. A link to a directory is removed with unlink, since rmdir refuses links; the directory
  // it leads to stays.
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (::stat(p.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return Fail(ERROR_DIRECTORY);
    if (::unlink(p.c_str()) != 0) {
      FailErrno(errno, p);
      return 0;
    }
    return 1;
  }
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  // rmdir does not look at the directory's own write bit, so read-only is enforced here.
  if (ReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (::rmdir(p.c_str()) != 0) {
    int err = errno;
    // POSIX allows either code for a directory that still has entries. Left as EEXIST, it would be
    // reported as ERROR_ALREADY_EXISTS.
    if (err == EEXIST) err = ENOTEMPTY;
    FailErrno(err, p);
    return 0;
  }
  return 1;
}

DWORD GetCurrentDirectoryA(DWORD n, char* buf) {
  std::vector<char> tmp(256);
  // ERANGE means the buffer is too small, so it doubles from 256 until the path fits. Other errors
  // end the call.
  while (::getcwd(tmp.data(), tmp.size()) == nullptr) {
    if (errno != ERANGE) {
      SetLastErrorFromErrno(errno);
      return 0;
    }
    tmp.resize(tmp.size() * 2);
  }
  return CopyOut(std::string(tmp.data()), n, buf);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  std::string p = PosixPath(path);
  if (p.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (::chdir(p.c_str()) != 0) {
    int err = errno;
    if (err == ENOTDIR) {
      struct stat st;
      // Separates two cases: "notes.txt" exists but is no directory, giving ERROR_DIRECTORY, while
      // in "notes.txt/sub" a file stands in the middle of the path and stat fails too.
      if (::stat(p.c_str(), &st) == 0) return Fail(ERROR_DIRECTORY);
    }
    FailErrno(err, p);
    return 0;
  }
  return 1;
}

DWORD GetTempPathA(DWORD n, char* buf) {
  const char* env = std::getenv("TMPDIR");
  // An unset, empty or unusable TMPDIR falls back to /tmp. The result is therefore not empty,
  // which back() below relies on.
  std::string dir = (env && *env && IsDirPath(env)) ? std::string(env) : std::string("/tmp");
  if (dir.back() != '/') dir += '/';
  return CopyOut(dir, n, buf);
}

// --- listings ------------------------------------------------------------------------------

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string p = PosixPath(pattern);
  if (p.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (HasWildcard(dir)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int fd = OpenRetry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? DWORD{ERROR_PATH_NOT_FOUND}
                                                 : ErrorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  // closedir also closes the descriptor it was given, so the listing runs on a duplicate while fd
  // lives on for the lookups in FindObject.
  int listFd = ::dup(fd);
  DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!d) {
    int err = errno;
    if (listFd >= 0) ::close(listFd);
    ::close(fd);
    SetLastErrorFromErrno(err);
    return INVALID_HANDLE_VALUE;
  }
  std::string dosPattern = DosPattern(name);
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (WildMatcher(dosPattern, entry).Match()) names.push_back(std::move(entry));
  }
  ::closedir(d);
  // readdir returns names in no particular order; sorting by bytes makes the listing repeatable.
  std::sort(names.begin(), names.end());
  auto obj = std::make_shared<FindObject>(fd, std::move(names));
  // Fails both when nothing matched and when all matches have vanished since. The object then
  // closes fd as it goes.
  if (!obj->Next(data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The first match is already in data, so FindNextFileA continues with the second.
  return RegisterHandle(std::move(obj));
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<FindObject> f = LookupHandleAs<FindObject>(find);
  if (!f) return 0;
  // Running out is reported as a failure with its own code, which lets a caller's loop tell the
  // end from a bad handle.
  if (!f->Next(data)) return Fail(ERROR_NO_MORE_FILES);
  return 1;
}

BOOL FindClose(HANDLE find) {
  // The type is checked first, so a file handle passed by mistake is not closed here.
  if (!LookupHandleAs<FindObject>(find)) return 0;
  return UnregisterHandle(find) ? 1 : 0;
}

}  // namespace win32
