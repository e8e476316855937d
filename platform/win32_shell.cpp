// The shell's tree copy and the open-file dialog.
//
// The copy walks both trees through directory descriptors (openat with O_NOFOLLOW), so no name
// inside a tree can lead it outside: a symbolic link is copied as a link, and a directory swapped
// for a link while the copy runs is refused rather than followed. The directories on the current
// path are remembered by device and inode, so a bind-mount loop ends the copy instead of
// recursing for ever.
#include <orv/platform/win32_shell.h>

#include "posix_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace win32 {

namespace {

// Turns a Win32 spelling into a POSIX one and drops trailing slashes, except for the root: "a\b\"
// becomes "a/b". Without the trimming BaseName would return an empty name.
std::string PosixPath(const char* p) {
  std::string s(p ? p : "");
  std::replace(s.begin(), s.end(), '\\', '/');
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string BaseName(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". Both "/" and "." are their own parents,
// which is what ends the climbs in MakeDirs and Canonical.
std::string DirName(const std::string& p) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// ERROR_CANT_RESOLVE_FILENAME: a directory met again below itself (a bind-mount loop), or an
// entry swapped while the copy ran.
constexpr int kCantResolve = int{ERROR_CANT_RESOLVE_FILENAME};

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// A Win32 error code from errno, with the file-system meanings the shell reports.
int CodeOf(int err) {
  switch (err) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ELOOP:
      return kCantResolve;
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      return static_cast<int>(ErrorFromErrno(err));
  }
}

int OpenAt(int dirFd, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dirFd, name, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Owns a descriptor and closes it on every way out; -1 means none.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// On false the caller reads errno, so nothing that may change it should come after the failing
// call.
bool CopyBytes(int in, int out) {
  std::vector<char> buf(size_t{1} << 18);
  for (;;) {
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    size_t done = 0;
    if (!detail::WriteAll(out, buf.data(), static_cast<size_t>(r), &done)) return false;
  }
}

std::vector<std::string> ListNames(int dirFd) {
  std::vector<std::string> names;
  // closedir closes the descriptor given to fdopendir. The duplicate keeps dirFd open for the
  // caller, which still copies entries through it.
  int listFd = ::dup(dirFd);
  if (listFd < 0) return names;
  DIR* d = ::fdopendir(listFd);
  if (!d) {
    ::close(listFd);
    return names;
  }
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  // readdir promises no order; sorting makes the copy go through the entries in the same order
  // each time.
  std::sort(names.begin(), names.end());
  return names;
}

// Copies one entry at a time, Copy and CopyDir calling each other to descend. Results are 0 or an
// error code, and the first error ends the whole descent, leaving what was already copied.
class TreeCopy {
 public:
  explicit TreeCopy(FILEOP_FLAGS flags) : flags_(flags) {}

  // Copies the entry `name` of srcDir to `dstName` in dstDir. follow: the caller named this
  // entry itself, so a link there is followed (inside a tree, never).
  int Copy(int srcDir, const char* name, int dstDir, const char* dstName, bool follow) {
    struct stat st;
    if (::fstatat(srcDir, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return CodeOf(errno);
    struct stat dst;
    bool dstExists = ::fstatat(dstDir, dstName, &dst, AT_SYMLINK_NOFOLLOW) == 0;
    // Device and inode also catch hard links and different spellings of one path. This has to come
    // before CopyFile, whose truncation would empty the source.
    if (dstExists && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) return DE_SAMEFILE;
    // Directories leave here, before the rules on replacing, because an existing destination
    // directory is merged into.
    if (S_ISDIR(st.st_mode))
      return CopyDir(srcDir, name, st, dstDir, dstName, dstExists, dst, follow);
    if (dstExists && S_ISDIR(dst.st_mode)) return ERROR_ALREADY_EXISTS;
    if (dstExists) {
      // There is nobody to ask about replacing, so without FOF_NOCONFIRMATION the answer counts as
      // a cancel.
      if (!(flags_ & FOF_NOCONFIRMATION)) return Cancel();
      if (S_ISREG(dst.st_mode) && !(dst.st_mode & S_IWUSR)) return ERROR_ACCESS_DENIED;
      // A link or special file in the way is removed, not written through; a regular file is
      // overwritten in place.
      if (!S_ISREG(dst.st_mode) && ::unlinkat(dstDir, dstName, 0) != 0) return CodeOf(errno);
    }
    if (S_ISLNK(st.st_mode)) return CopyLink(srcDir, name, st, dstDir, dstName);
    if (!S_ISREG(st.st_mode)) return ERROR_NOT_SUPPORTED;
    return CopyFile(srcDir, name, st, dstDir, dstName, dstExists && S_ISREG(dst.st_mode), follow);
  }

  // Lets the caller tell a cancelled copy from a failed one.
  bool aborted = false;

 private:
  int Cancel() {
    aborted = true;
    return ERROR_CANCELLED;
  }

  int CopyLink(int srcDir, const char* name, const struct stat& st, int dstDir,
               const char* dstName) {
    // A link's st_size is the length of its target, but some file systems report 0, hence
    // PATH_MAX. readlinkat adds no null, so a byte is held back for the one set below.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 2);
    ssize_t len = ::readlinkat(srcDir, name, target.data(), target.size() - 1);
    if (len < 0) return CodeOf(errno);
    target[static_cast<size_t>(len)] = '\0';
    if (::symlinkat(target.data(), dstDir, dstName) != 0) return CodeOf(errno);
    return 0;
  }

  int CopyFile(int srcDir, const char* name, const struct stat& st, int dstDir, const char* dstName,
               bool overwrite, bool follow) {
    Fd in(OpenAt(srcDir, name, O_RDONLY | (follow ? 0 : O_NOFOLLOW)));
    if (in.fd < 0) return CodeOf(errno);
    struct stat now;
    if (::fstat(in.fd, &now) != 0) return CodeOf(errno);
    // The entry may have been swapped between the stat and the open; the opened file must be the
    // one that Copy examined.
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return kCantResolve;
    // A new file stays private until its contents are in; then it gets the source's bits.
    int flags = O_WRONLY | O_NOFOLLOW | (overwrite ? O_TRUNC : O_CREAT | O_EXCL);
    Fd out(OpenAt(dstDir, dstName, flags, 0600));
    if (out.fd < 0) return CodeOf(errno);
    if (!CopyBytes(in.fd, out.fd)) {
      // Taken before the unlink, which may change errno. Only a file made here is removed.
      int code = CodeOf(errno);
      if (!overwrite) ::unlinkat(dstDir, dstName, 0);
      return code;
    }
    // The times are set after the data, since writing would update them. The mask drops the
    // setuid, setgid and sticky bits.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out.fd, st.st_mode & 0777) != 0 || ::futimens(out.fd, times) != 0) {
      return CodeOf(errno);
    }
    // Closed by hand because some write errors show up only at close. Setting -1 first keeps the
    // destructor from closing the descriptor a second time.
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return CodeOf(errno);
    return 0;
  }

  int CopyDir(int srcDir, const char* name, const struct stat& st, int dstDir, const char* dstName,
              bool dstExists, const struct stat& dst, bool follow) {
    std::pair<dev_t, ino_t> key(st.st_dev, st.st_ino);
    // The directory is being copied further up already, so going on would never end.
    if (onPath_.count(key)) return kCantResolve;
    Fd src(OpenAt(srcDir, name, O_RDONLY | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW)));
    if (src.fd < 0) return CodeOf(errno);
    struct stat now;
    if (::fstat(src.fd, &now) != 0) return CodeOf(errno);
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return kCantResolve;
    bool created = false;
    if (dstExists && !S_ISDIR(dst.st_mode)) return ERROR_ALREADY_EXISTS;
    if (!dstExists) {
      // Private and writable at first: the source's own bits might forbid adding entries. They are
      // set once the contents are in.
      if (::mkdirat(dstDir, dstName, 0700) != 0) return CodeOf(errno);
      created = true;
    }
    // O_NOFOLLOW refuses a link put in place of the directory since it was checked or made.
    Fd out(OpenAt(dstDir, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (out.fd < 0) return CodeOf(errno);
    onPath_.insert(key);
    int code = 0;
    for (const std::string& entry : ListNames(src.fd)) {
      // Below the entry the caller named, links are copied as links, so follow is false.
      code = Copy(src.fd, entry.c_str(), out.fd, entry.c_str(), false);
      if (code) break;
    }
    // Only ancestors count as a loop; the same directory met again beside this one is copied
    // normally.
    onPath_.erase(key);
    // A directory that existed before keeps its own bits. An error from the entries takes
    // precedence over one from fchmod.
    if (created && ::fchmod(out.fd, st.st_mode & 0777) != 0 && !code) code = CodeOf(errno);
    return code;
  }

  FILEOP_FLAGS flags_;
  std::set<std::pair<dev_t, ino_t>> onPath_;
};

// Makes every missing directory of path (like mkdir -p).
int MakeDirs(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a directory is accepted as one.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : int{ERROR_ALREADY_EXISTS};
  std::string parent = DirName(path);
  if (parent != path) {
    int code = MakeDirs(parent);
    if (code) return code;
  }
  // EEXIST is fine, as another process may have made the directory after the stat above.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return CodeOf(errno);
  return 0;
}

// The canonical path of p, or of its nearest existing ancestor with the rest appended.
std::string Canonical(const std::string& p) {
  std::string head = p;
  std::string tail;
  for (;;) {
    // realpath needs an existing path, so the loop climbs until one resolves. If only /a exists,
    // "/a/b/c" moves "c" and then "b" into tail, and the result is the real path of /a followed by
    // "/b/c".
    if (char* real = ::realpath(head.c_str(), nullptr)) {
      std::string r(real);
      std::free(real);
      return tail.empty() ? r : (r == "/" ? r + tail : r + "/" + tail);
    }
    std::string parent = DirName(head);
    std::string base = BaseName(head);
    tail = tail.empty() ? base : base + "/" + tail;
    // Nothing resolved, not even the top; the path is returned unchanged.
    if (parent == head) return p;
    head = parent;
  }
}

// Expects canonical paths. The test for '/' after the prefix keeps "/a/bc" from counting as inside
// "/a/b".
bool Within(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  if (outer == "/") return true;
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         inner[outer.size()] == '/';
}

struct Source {
  std::string path;
  bool follow;  // named by the caller (not found by a wildcard)
};

int FinishOp(SHFILEOPSTRUCTA* op, int code, bool aborted) {
  op->fAnyOperationsAborted = aborted ? 1 : 0;
  // The DE_ results are the shell's own, not Win32 error codes.
  if (code != DE_SAMEFILE && code != DE_DESTSUBTREE) SetLastError(static_cast<DWORD>(code));
  return code;
}

// --- dialog state ----------------------------------------------------------------------------

struct DialogRecord {
  HWND dlg;
  OPENFILENAMEA* ofn;
  std::string selection;
};

struct DialogState {
  std::mutex lock;
  OpenFileChooser chooser = nullptr;
  void* user = nullptr;
  std::vector<DialogRecord> open;
  uintptr_t nextDialog = 0x10000;
};

DialogState& Dialogs() {
  static DialogState* state = new DialogState;
  return *state;
}

// Kept per thread, so CommDlgExtendedError reports on the calling thread's own last
// GetOpenFileNameA.
thread_local DWORD t_dialogError = 0;

}  // namespace

int SHFileOperationA(SHFILEOPSTRUCTA* op) {
  if (!op) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  op->hNameMappings = nullptr;
  if (op->wFunc != FO_COPY) return FinishOp(op, ERROR_CALL_NOT_IMPLEMENTED, false);
  const WORD accepted = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI |
                        FOF_SIMPLEPROGRESS | FOF_ALLOWUNDO | FOF_NOCOPYSECURITYATTRIBS;
  // A flag outside the accepted set is refused rather than silently ignored.
  if ((op->fFlags & ~accepted) || !op->pFrom || !op->pTo || !*op->pTo) {
    return FinishOp(op, ERROR_INVALID_PARAMETER, false);
  }
  std::vector<Source> sources;
  bool wildcards = false;
  // pFrom is a run of null-terminated paths ended by an empty one: "a\0b\0\0" names a and b.
  for (const char* p = op->pFrom; *p; p += std::strlen(p) + 1) {
    std::string s = PosixPath(p);
    // Wildcards count only in the last part of a path.
    if (!HasWildcard(BaseName(s))) {
      sources.push_back({s, true});
      continue;
    }
    wildcards = true;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(s.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return FinishOp(op, static_cast<int>(GetLastError()), false);
    // The search returns bare names, so the directory has to be put back in front; the cases below
    // avoid a leading "./" and a doubled slash.
    std::string dir = s.find('/') == std::string::npos ? std::string() : DirName(s);
    do {
      std::string name(fd.cFileName);
      sources.push_back({dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name), false});
    } while (FindNextFileA(find, &fd));
    FindClose(find);
  }
  if (sources.empty()) return FinishOp(op, ERROR_INVALID_PARAMETER, false);

  std::string dest = PosixPath(op->pTo);
  struct stat dst;
  bool destExists = ::stat(dest.c_str(), &dst) == 0;
  bool into = destExists && S_ISDIR(dst.st_mode);
  TreeCopy copy(op->fFlags);
  if (!destExists) {
    // A single named source takes dest as its new name; several, or a wildcard, make dest a
    // directory to fill. Copying "a" to a missing "x/b" needs "x" and writes "x/b", while "a*"
    // needs "x/b" itself and writes, say, "x/b/a1".
    bool asDest = sources.size() == 1 && !wildcards;
    std::string needed = asDest ? DirName(dest) : dest;
    struct stat nst;
    if (::stat(needed.c_str(), &nst) != 0) {
      if (!(op->fFlags & FOF_NOCONFIRMMKDIR)) return FinishOp(op, ERROR_CANCELLED, true);
      int code = MakeDirs(needed);
      if (code) return FinishOp(op, code, false);
    } else if (!S_ISDIR(nst.st_mode)) {
      return FinishOp(op, ERROR_PATH_NOT_FOUND, false);
    }
    into = !asDest;
  } else if (!into && sources.size() != 1) {
    // One existing file cannot receive several sources.
    return FinishOp(op, ERROR_ALREADY_EXISTS, false);
  }

  for (const Source& src : sources) {
    std::string target = into ? dest + "/" + BaseName(src.path) : dest;
    struct stat sst;
    int statOk = src.follow ? ::stat(src.path.c_str(), &sst) : ::lstat(src.path.c_str(), &sst);
    if (statOk != 0) return FinishOp(op, CodeOf(errno), false);
    // Copying a directory into itself would keep finding its own output. The target may not exist
    // yet, which is why Canonical handles missing tails.
    if (S_ISDIR(sst.st_mode) && Within(Canonical(target), Canonical(src.path))) {
      return FinishOp(op, DE_DESTSUBTREE, false);
    }
    std::string srcDir = DirName(src.path);
    std::string srcName = BaseName(src.path);
    std::string dstDir = DirName(target);
    std::string dstName = BaseName(target);
    // Links in the caller's own paths are followed here; the strict handling starts below these
    // two descriptors.
    Fd sdir(OpenAt(AT_FDCWD, srcDir.c_str(), O_RDONLY | O_DIRECTORY));
    if (sdir.fd < 0) return FinishOp(op, CodeOf(errno), false);
    Fd ddir(OpenAt(AT_FDCWD, dstDir.c_str(), O_RDONLY | O_DIRECTORY));
    if (ddir.fd < 0) return FinishOp(op, CodeOf(errno), false);
    int code = copy.Copy(sdir.fd, srcName.c_str(), ddir.fd, dstName.c_str(), src.follow);
    // Stops at the first failure; sources finished earlier stay copied.
    if (code) return FinishOp(op, code, copy.aborted);
  }
  return FinishOp(op, 0, false);
}

void SetOpenFileChooser(OpenFileChooser chooser, void* user) {
  DialogState& s = Dialogs();
  std::lock_guard<std::mutex> guard(s.lock);
  s.chooser = chooser;
  s.user = user;
}

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) {
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEA)) {
    t_dialogError = CDERR_STRUCTSIZE;
    return 0;
  }
  DialogState& s = Dialogs();
  OpenFileChooser chooser;
  void* user;
  HWND dlg;
  {
    // The chooser is copied under the lock and called after its release, because the chooser and
    // hook may call functions here that take the same lock.
    std::lock_guard<std::mutex> guard(s.lock);
    chooser = s.chooser;
    user = s.user;
    dlg = reinterpret_cast<HWND>(s.nextDialog);
    s.nextDialog += 4;
    if (chooser) s.open.push_back({dlg, ofn, std::string()});
  }
  t_dialogError = 0;
  if (!chooser) return 0;  // no one to ask: the dialog was cancelled
  // Removes the dialog's record on every return from here on, so its handle is not found any more
  // once the call ends.
  struct Close {
    DialogState& s;
    HWND dlg;
    ~Close() {
      std::lock_guard<std::mutex> guard(s.lock);
      s.open.erase(std::remove_if(s.open.begin(), s.open.end(),
                                  [&](const DialogRecord& r) { return r.dlg == dlg; }),
                   s.open.end());
    }
  } close{s, dlg};
  // The hook hears of the dialog before the chooser runs.
  if ((ofn->Flags & OFN_ENABLEHOOK) && ofn->lpfnHook) {
    ofn->lpfnHook(dlg, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(ofn));
  }
  if (!chooser(ofn, user)) return 0;
  // The chooser filled the buffer; a null within its stated size is required before it is read as
  // a string.
  if (!ofn->lpstrFile || ofn->nMaxFile == 0 ||
      std::memchr(ofn->lpstrFile, '\0', ofn->nMaxFile) == nullptr) {
    t_dialogError = FNERR_BUFFERTOOSMALL;
    return 0;
  }
  std::string path(ofn->lpstrFile);
  size_t sep = path.find_last_of("/\\");
  size_t offset = sep == std::string::npos ? 0 : sep + 1;
  // For "/tmp/a.txt" the file offset is 5 and the extension offset 7. In "/tmp.d/file" the dot
  // lies before the name, so the extension offset is 0.
  size_t dot = path.rfind('.');
  ofn->nFileOffset = static_cast<WORD>(std::min<size_t>(offset, 0xFFFF));
  ofn->nFileExtension = static_cast<WORD>(
      dot == std::string::npos || dot < offset ? 0 : std::min<size_t>(dot + 1, 0xFFFF));
  return 1;
}

DWORD CommDlgExtendedError() { return t_dialogError; }

UINT_PTR NotifyOpenFileHook(OPENFILENAMEA* ofn, LPCSTR path, UINT code) {
  if (!ofn || !(ofn->Flags & OFN_ENABLEHOOK) || !ofn->lpfnHook) return 0;
  DialogState& s = Dialogs();
  HWND dlg = nullptr;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    for (DialogRecord& r : s.open) {
      if (r.ofn == ofn) {
        // Stored before the hook is called, so the hook can ask for the new path while handling
        // the message.
        r.selection = path ? path : "";
        dlg = r.dlg;
      }
    }
  }
  // No open dialog uses this ofn, so the hook is not called.
  if (!dlg) return 0;
  OFNOTIFYA notify{};
  notify.hdr.hwndFrom = dlg;
  notify.hdr.idFrom = 0;
  notify.hdr.code = code;
  notify.lpOFN = ofn;
  return ofn->lpfnHook(dlg, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

int CommDlg_OpenSave_GetFilePathA(HWND dlg, char* buf, int size) {
  DialogState& s = Dialogs();
  std::lock_guard<std::mutex> guard(s.lock);
  for (const DialogRecord& r : s.open) {
    if (r.dlg != dlg) continue;
    // The length includes the null and is returned even when the buffer is missing or too small,
    // so a caller can ask first: "/a" gives 3. An unknown dialog gives -1.
    int len = static_cast<int>(r.selection.size()) + 1;
    if (buf && size >= len) std::memcpy(buf, r.selection.c_str(), static_cast<size_t>(len));
    return len;
  }
  return -1;
}

}  // namespace win32
