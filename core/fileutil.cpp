/*
 * Wraps the Win32 file calls for attribute queries, listings, copying and deleting of trees, name
 * searches and a hooked open-file dialog. Apart from the shell copy in CopyDirectoryInto, the tree
 * operations recurse over a FileIterator, which holds one open search handle and the current
 * entry; links are copied, deleted or skipped as links and not entered. Failures come back as
 * false, -1 or an empty string. Some helpers read the last error, so they must run right after the
 * call that set it. The dialog code shares one locked registry that leads from a dialog window to
 * its hook object.
 */
#include <orv/core/fileutil.h>

#include <orv/core/errorx.h>
#include <orv/core/pathutil.h>
#include <orv/core/random.h>
#include <orv/core/warnings.h>
#include <orv/core/winfile.h>
#include <orv/platform/win32_random.h>
#include <orv/platform/win32_shell.h>
#include <orv/platform/win32_sync.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orv {

namespace {

using win32::DWORD;

DWORD Attributes(char const* path) { return win32::GetFileAttributesA(path ? path : ""); }

bool Missing(DWORD attrs) { return attrs == win32::INVALID_FILE_ATTRIBUTES; }

// INVALID_FILE_ATTRIBUTES has all its bits set, so without the Missing test an unreadable path
// would seem to have whatever bit is asked for.
bool Has(DWORD attrs, DWORD bit) { return !Missing(attrs) && (attrs & bit) != 0; }

// True when a failed attribute read meant "no such path" (not "cannot tell").
bool NotFoundError() {
  DWORD e = win32::GetLastError();
  return e == win32::ERROR_FILE_NOT_FOUND || e == win32::ERROR_PATH_NOT_FOUND;
}

// A listing that could not even start for another reason than "nothing matches".
bool ListingFailed(FileIterator const& it) {
  // Must run straight after the search began, before another call replaces the last error.
  return !it.ValidQ() && win32::GetLastError() != win32::ERROR_FILE_NOT_FOUND;
}

bool SetAttributes(char const* path, DWORD attrs) {
  return win32::SetFileAttributesA(path, attrs) != 0;
}

bool CopyLinkCreatingDirs(cstring const& src, cstring const& dst) {
  strptr dir = GetFilePath(dst);
  if (dir.length > 0 && !DirectoryQ(cstring(dir)) && !CreateDirectoryRecursively(dir)) {
    return false;
  }
  return win32::CopyFileExA(src, dst, nullptr, nullptr, nullptr,
                            win32::COPY_FILE_COPY_SYMLINK | win32::COPY_FILE_FAIL_IF_EXISTS) != 0;
}

// Stops at the first failure, leaving in dst whatever was copied before it; a target file that
// already exists is such a failure. Directories are made only on the way to a file or link, so a
// tree without any gets no counterpart in dst.
bool CopyTree(cstring const& src, cstring const& dst) {
  FileIterator it(DirFileJoin(src, "*.*"));
  if (ListingFailed(it)) return false;
  for (; it.ValidQ(); it++) {
    cstring name = it.GetFileName();
    cstring from = DirFileJoin(src, name);
    cstring to = DirFileJoin(dst, name);
    bool ok;
    // Tested first because a link to a directory carries the directory attribute too, and would
    // otherwise be entered.
    if (it.LinkQ()) {
      ok = CopyLinkCreatingDirs(from, to);
    } else if (it.DirectoryQ()) {
      ok = CopyTree(from, to);
    } else {
      ok = CopyFileCreatingDirs(from, to, true);
    }
    if (!ok) return false;
  }
  return true;
}

// Whether the full path of inner lies in (or is) the full path of outer.
bool InsideQ(cstring const& inner, cstring const& outer) {
  cstring a = GetFullPath(inner);
  cstring b = GetFullPath(outer);
  if (a.IsEmpty() || b.IsEmpty()) return false;
  // Trailing slashes are left out of the length. With outer "/a/b/" n drops from 5 to 4; inner
  // "/a/b/c" matches because its character 4 is '/', while "/a/bc" has 'c' there and is only a
  // sibling.
  int n = b.GetLength();
  while (n > 1 && b.GetAt(n - 1) == '/') --n;
  if (a.GetLength() < n || std::memcmp(a.GetChars(), b.GetChars(), size_t(n)) != 0) return false;
  return a.GetLength() == n || a.GetAt(n) == '/' || n == 1;
}

// The hooks of the dialogs that are open, by dialog (the dialog's user data on Windows).
struct HookRegistry {
  win32::CriticalSection lock;
  std::map<win32::HWND, CheckFileHook*> byDialog;
};

// Allocated once and never deleted, so a hook procedure that runs late in process exit still finds
// a live lock and map.
HookRegistry& Hooks() {
  static HookRegistry* registry = new HookRegistry;
  return *registry;
}

}  // namespace

// ---- queries

bool FileExistsQ(char const* path) { return !Missing(Attributes(path)); }

bool FileQ(char const* path) {
  DWORD a = Attributes(path);
  return !Missing(a) && !(a & win32::FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryQ(char const* path) { return Has(Attributes(path), win32::FILE_ATTRIBUTE_DIRECTORY); }

bool ReadOnlyQ(char const* path) { return Has(Attributes(path), win32::FILE_ATTRIBUTE_READONLY); }

bool SetReadOnly(char const* path) {
  DWORD a = Attributes(path);
  // The call replaces the whole attribute set, so the bits just read are passed back with the one
  // change.
  return !Missing(a) && SetAttributes(path, a | win32::FILE_ATTRIBUTE_READONLY);
}

bool ClearReadOnly(char const* path) {
  DWORD a = Attributes(path);
  return !Missing(a) && SetAttributes(path, a & ~DWORD{win32::FILE_ATTRIBUTE_READONLY});
}

int GetFileSize(char const* name) {
  WinFile f;
  if (!f.OpenRead(name)) return -1;
  DWORD high = 0;
  DWORD low = win32::GetFileSize(f.handle, &high);
  // 0xFFFFFFFF can also be the low half of a real size, so the last error has to tell the two
  // apart.
  if (low == win32::INVALID_FILE_SIZE && win32::GetLastError() != win32::ERROR_SUCCESS) return -1;
  // Larger sizes are capped: a 5 GiB file gives high = 1 and returns 2147483647.
  if (high != 0 || low > DWORD{INT_MAX}) return INT_MAX;
  return static_cast<int>(low);
}

// Measures by seeking to the end, then puts the read position back so that the caller can go on
// reading. A stream that cannot seek gives -1.
int getfilesize(std::istream& in) {
  std::streampos at = in.tellg();
  in.seekg(0, std::ios::end);
  std::streampos end = in.tellg();
  in.seekg(at);
  if (in.fail() || in.bad() || at == std::streampos(-1) || end == std::streampos(-1)) return -1;
  std::streamoff size = end;
  return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

// ---- FileIterator

FileIterator::FileIterator(char const* pattern) : find(win32::INVALID_HANDLE_VALUE), data() {
  Again(pattern);
}

FileIterator::~FileIterator() { Flush(); }

// Starts a new listing on the same object, closing the old handle first. The directory is set only
// when the search succeeds.
void FileIterator::Again(char const* pattern) {
  Flush();
  strptr p(pattern ? pattern : "");
  find = win32::FindFirstFileA(pattern ? pattern : "", &data);
  if (find != win32::INVALID_HANDLE_VALUE) directory = GetFilePath(p);
}

void FileIterator::operator++(int) {
  if (!ValidQ()) return;
  // The layer never lists "." and "..", but a listing from elsewhere might.
  while (win32::FindNextFileA(find, &data)) {
    if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0) return;
  }
  Flush();
}

void FileIterator::Flush() {
  if (find != win32::INVALID_HANDLE_VALUE) {
    // FindClose may change the last error, which a caller may still want to read after the listing
    // ends.
    SaveLastError keep;
    win32::FindClose(find);
    find = win32::INVALID_HANDLE_VALUE;
  }
  directory = cstring();
}

bool FileIterator::DirectoryQ() const {
  return ValidQ() && (data.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileIterator::LinkQ() const {
  return ValidQ() && (data.dwFileAttributes & win32::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

cstring FileIterator::GetFileName() const { return ValidQ() ? cstring(data.cFileName) : cstring(); }

cstring FileIterator::GetPathName() const { return DirFileJoin(directory, GetFileName()); }

int FileIterator::GetFileSize() const {
  if (data.nFileSizeHigh != 0 || data.nFileSizeLow > DWORD{INT_MAX}) return INT_MAX;
  return static_cast<int>(data.nFileSizeLow);
}

// ---- directory trees

bool CreateDirectoryRecursively(strptr path) {
  cstring p(path);
  if (p.IsEmpty()) return false;
  if (DirectoryQ(p)) return true;
  // Parents are made first: for "a/b/c" with only "a" present, the inner call makes "a/b", then
  // this one makes "a/b/c". Each recursive path must be shorter, so the recursion ends.
  strptr parent = StripDirComponent(path);
  // Stripping stops at the path's root (or at the first component of a relative path).
  if (parent.length > 0 && parent.length < path.length && !CreateDirectoryRecursively(parent)) {
    return false;
  }
  if (win32::CreateDirectoryA(p, nullptr)) return true;
  return DirectoryQ(p);  // made meanwhile by someone else
}

bool CopyFileCreatingDirs(strptr src, strptr dst, bool failIfExists) {
  cstring to(dst);
  strptr dir = GetFilePath(dst);
  if (dir.length > 0 && !DirectoryQ(cstring(dir)) && !CreateDirectoryRecursively(dir)) return false;
  return win32::CopyFileA(cstring(src), to, failIfExists ? 1 : 0) != 0;
}

bool CopyDirectoryInto(strptr src, strptr dst) {
  std::string from(src.chars ? src.chars : "", size_t(src.length));
  std::string to(dst.chars ? dst.chars : "", size_t(dst.length));
  // The shell reads pFrom and pTo as lists of zero-terminated names closed by an empty name, hence
  // two zero bytes after each path.
  from.append(2, '\0');
  to.append(2, '\0');
  win32::SHFILEOPSTRUCTA op{};
  op.hwnd = nullptr;
  op.wFunc = win32::FO_COPY;
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  op.fFlags = win32::FOF_SILENT | win32::FOF_NOCONFIRMATION | win32::FOF_NOCONFIRMMKDIR |
              win32::FOF_NOERRORUI;
  op.lpszProgressTitle = "Copying Files";
  return win32::SHFileOperationA(&op) == 0 && !op.fAnyOperationsAborted;
}

bool CopyDirectoryRecursively(cstring const& src, cstring const& dst) {
  if (!DirectoryQ(src)) return false;
  // A copy into its own tree would meet its own output.
  if (InsideQ(dst, src)) return false;
  return CopyTree(src, dst);
}

// The result tells whether the path is gone at the end, so one that was never there is a success.
// With deleteFile false, a path that is itself a file or file link is left alone and gives false;
// files inside a directory are deleted whatever its value.
bool RemoveDirectoryRecursively(char const* path, bool deleteFile) {
  DWORD a = Attributes(path);
  if (Missing(a)) return NotFoundError();
  if (a & win32::FILE_ATTRIBUTE_REPARSE_POINT) {
    // The link itself goes; what it leads to stays.
    if (a & win32::FILE_ATTRIBUTE_DIRECTORY) {
      win32::RemoveDirectoryA(path);
    } else if (deleteFile) {
      win32::DeleteFileA(path);
    }
    return !FileExistsQ(path);
  }
  if (!(a & win32::FILE_ATTRIBUTE_DIRECTORY)) {
    if (deleteFile) win32::DeleteFileA(path);
    return !FileExistsQ(path);
  }
  cstring dir(path);
  // The iterator lives only as long as this loop, so its search handle is closed before the
  // directory is removed; an open one can hold up the removal.
  for (FileIterator it(DirFileJoin(dir, "*.*")); it.ValidQ(); it++) {
    cstring entry = it.GetPathName();
    if (it.LinkQ()) {
      if (it.DirectoryQ()) {
        win32::RemoveDirectoryA(entry);
      } else {
        win32::DeleteFileA(entry);
      }
    } else if (it.DirectoryQ()) {
      (void)RemoveDirectoryRecursively(entry, true);
    } else {
      win32::DeleteFileA(entry);  // a read-only file stays
    }
  }
  // Fails while anything is left inside, so failures ignored in the loop still show in the final
  // check.
  win32::RemoveDirectoryA(path);
  return !FileExistsQ(path);
}

bool RemoveReadOnlyFlagRecursively(char const* path) {
  DWORD a = Attributes(path);
  if (Missing(a)) return false;
  if (a & win32::FILE_ATTRIBUTE_REPARSE_POINT) return true;  // links are not followed
  bool ok = true;
  if (a & win32::FILE_ATTRIBUTE_DIRECTORY) {
    FileIterator it(DirFileJoin(cstring(path), "*.*"));
    // A directory that cannot be listed makes the result false, but its own flag is still cleared
    // below.
    if (ListingFailed(it)) ok = false;
    for (; it.ValidQ(); it++) {
      if (it.LinkQ()) continue;
      cstring entry = it.GetPathName();
      if (it.DirectoryQ()) {
        // The call stands before "&& ok" so that an earlier failure does not skip the remaining
        // entries.
        ok = RemoveReadOnlyFlagRecursively(entry) && ok;
      } else if (it.data.dwFileAttributes & win32::FILE_ATTRIBUTE_READONLY) {
        ok = SetAttributes(entry,
                           it.data.dwFileAttributes & ~DWORD{win32::FILE_ATTRIBUTE_READONLY}) &&
             ok;
      }
    }
  }
  if (a & win32::FILE_ATTRIBUTE_READONLY) {
    ok = SetAttributes(path, a & ~DWORD{win32::FILE_ATTRIBUTE_READONLY}) && ok;
  }
  return ok;
}

// ---- current directory

cstring GetCurrentDirectoryA() {
  // Without a buffer the call returns the size including the ending zero; with a large enough one,
  // the length without it. For a 6-character path need is 7 and got is 6, so got < need means
  // success.
  DWORD need = win32::GetCurrentDirectoryA(0, nullptr);
  for (int round = 0; need > 0 && round < 4; ++round) {
    std::vector<char> buf(need);
    DWORD got = win32::GetCurrentDirectoryA(need, buf.data());
    if (got > 0 && got < need) return cstring(buf.data(), static_cast<int>(got));
    need = got;  // it grew meanwhile: the size needed now
  }
  AddWarning(FormatMsg("Error: GetCurrentDirectory() failed: %1", errstr()) << "\r\n", true);
  return cstring();
}

SaveCurDir::SaveCurDir() : saved(GetCurrentDirectoryA()) {}

SaveCurDir::~SaveCurDir() {
  if (!saved.IsEmpty()) {
    SaveLastError keep;
    win32::SetCurrentDirectoryA(saved);
  }
}

// ---- search and names

cstring FindFile(aryptr<cstring> dirs, strptr name) {
  cstring n(name);
  if (AbsolutePathQ(name)) {
    if (FileQ(n)) return n;
    n = cstring(StripDirName(name));
  }
  for (;;) {
    for (cstring const& dir : dirs) {
      cstring candidate = DirFileJoin(dir, n);
      if (FileQ(candidate)) return candidate;
    }
    strptr last = StripDirName(n);
    if (last.length == n.GetLength()) return cstring();
    n = cstring(last);
  }
}

// Picks an unused name in the directory of path and with its extension, but creates no file. After
// 1000 unsuccessful tries the result is empty.
cstring RandomFileName(strptr path) {
  SaveLastError keep;
  strptr dir = GetFilePath(path);
  strptr ext = GetFileExt(path);
  for (int round = 0; round < 1000; ++round) {
    uint32_t r = 0;
    int n;
    if (win32::BCryptGenRandom(nullptr, reinterpret_cast<win32::BYTE*>(&r), sizeof r,
                               win32::BCRYPT_USE_SYSTEM_PREFERRED_RNG) == win32::STATUS_SUCCESS) {
      // The remainder keeps n within 0 to 99999: 1234567890 gives 67890.
      n = static_cast<int>(r % 100000u);
    } else {
      n = static_cast<int>(RandomNumber() * 100000.0);
    }
    cstring name(dir);
    name << "TMP" << n << ext;
    // Only a definite "not found" settles on a name; a read that failed otherwise, such as for
    // denied access, leads to the next try.
    if (Missing(Attributes(name)) && NotFoundError()) return name;
  }
  return cstring();
}

// ---- the open-file dialog

CheckFileHook::~CheckFileHook() = default;

win32::HINSTANCE CheckFileHook::TemplateModule() { return nullptr; }

bool CheckFileHook::HookProc(win32::HWND dlg, unsigned msg, win32::WPARAM, win32::LPARAM lParam) {
  if (msg != win32::WM_NOTIFY || lParam == 0) return false;
  // The first call asks for the size with the ending zero; the second must return the same size,
  // or the message is not passed to CheckFile.
  int len = win32::CommDlg_OpenSave_GetFilePathA(dlg, nullptr, 0);
  if (len <= 0) return false;
  std::vector<char> buf(static_cast<size_t>(len));
  if (win32::CommDlg_OpenSave_GetFilePathA(dlg, buf.data(), len) != len) return false;
  cstring path(buf.data(), len - 1);
  unsigned code = reinterpret_cast<win32::NMHDR const*>(lParam)->code;
  return CheckFile(dlg, code, path);
}

// In WM_INITDIALOG lParam points to the OPENFILENAMEA, so the hook is taken from lCustData there
// and stored under dlg for later messages. Messages that come before it find no hook and return 0,
// which leaves them to the default handling.
win32::UINT_PTR CheckFileHookProc(win32::HWND dlg, win32::UINT msg, win32::WPARAM wParam,
                                  win32::LPARAM lParam) {
  HookRegistry& reg = Hooks();
  CheckFileHook* hook = nullptr;
  if (msg == win32::WM_INITDIALOG) {
    auto const* ofn = reinterpret_cast<win32::OPENFILENAMEA const*>(lParam);
    hook = ofn ? reinterpret_cast<CheckFileHook*>(ofn->lCustData) : nullptr;
  }
  // The map node is made before the lock is taken: nothing under it allocates.
  std::map<win32::HWND, CheckFileHook*> added;
  if (msg == win32::WM_INITDIALOG) added.emplace(dlg, hook);
  {
    win32::CriticalSectionLock guard(reg.lock.Get());
    if (msg == win32::WM_INITDIALOG) {
      auto result = reg.byDialog.insert(added.extract(added.begin()));
      if (!result.inserted) result.position->second = hook;
      added.insert(std::move(result.node));  // an unused node is freed after the lock
    } else {
      auto it = reg.byDialog.find(dlg);
      if (it != reg.byDialog.end()) hook = it->second;
    }
  }
  // The lock is already released here, so a slow hook does not hold up dialogs on other threads.
  if (!hook) return 0;
  return hook->HookProc(dlg, msg, wParam, lParam) ? 1 : 0;
}

cstring CustomBrowseFile(CheckFileHook* hook, win32::HWND owner, char const* initialDir,
                         char const* initialFile) {
  if (!hook) return cstring();
  int id = hook->GetTemplateID();
  if (id == 0) return cstring();
  cstring filterText;
  hook->GetFilter(filterText);
  std::string filter(filterText.GetChars(), size_t(filterText.GetLength()));
  // Turns "Text|*.txt" into the zero-separated list of labels and patterns that the dialog
  // expects.
  for (char& c : filter) {
    if (c == '|') c = '\0';
  }
  filter.push_back('\0');  // doubly terminated even when the last item lacks its '|'
  cstring title;
  hook->GetTitle(title);

  char file[520] = {};
  cstring dir;
  if (initialFile && *initialFile) {
    dir = cstring(GetFilePath(initialFile));
    strptr name = StripDirName(initialFile);
    // Copies at most 519 characters into the zero-filled buffer, so the name stays terminated.
    std::memcpy(file, name.chars, size_t(std::min(name.length, int(sizeof file) - 1)));
  }
  if (initialDir && *initialDir) dir = initialDir;

  win32::OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  // Null stands for the host program's own module here as in TemplateModule.
  ofn.hInstance = hook->TemplateModule();
  // The structure holds bare pointers, so filter, dir, title and file must all outlive the dialog
  // call.
  ofn.lpstrFilter = filterText.IsEmpty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = dir.IsEmpty() ? nullptr : dir.GetChars();
  ofn.lpstrTitle = title.IsEmpty() ? nullptr : title.GetChars();
  ofn.Flags = win32::OFN_EXPLORER | win32::OFN_ENABLEHOOK | win32::OFN_ENABLETEMPLATE |
              win32::OFN_FILEMUSTEXIST | win32::OFN_HIDEREADONLY;
  // Comes back with WM_INITDIALOG, which is how CheckFileHookProc learns the hook.
  ofn.lCustData = reinterpret_cast<win32::LPARAM>(hook);
  ofn.lpfnHook = CheckFileHookProc;
  // A resource number travels in the low 16 bits of the pointer, a form the API accepts in place
  // of a name.
  ofn.lpTemplateName = reinterpret_cast<char const*>(static_cast<uintptr_t>(id & 0xFFFF));
  bool chosen = win32::GetOpenFileNameA(&ofn) != 0;
  {
    HookRegistry& reg = Hooks();
    win32::CriticalSectionLock guard(reg.lock.Get());
    // Windows can reuse a window handle, so this hook's entries are dropped once the dialog has
    // closed; a later dialog must not find a stale hook.
    for (auto it = reg.byDialog.begin(); it != reg.byDialog.end();) {
      it = it->second == hook ? reg.byDialog.erase(it) : std::next(it);
    }
  }
  if (!chosen) return cstring();
  file[sizeof file - 1] = '\0';
  return cstring(file);
}

}  // namespace orv
