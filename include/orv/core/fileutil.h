// File-system utilities: attribute queries, a directory listing, directory trees, the current
// directory, a search along directories, fresh temporary names and an open-file dialog with a
// client veto.
//
// Paths are 8-bit strings; "/" and "\\" both separate components. These functions report failure
// by their result (false, -1 or an empty string) and throw nothing of their own; the last error
// (win32::GetLastError) is left as the failing call set it. Tree operations never follow a
// symbolic link inside the tree: a link is removed or copied as a link, never what it leads to.
//
//   for (orv::FileIterator it("data/*.*"); it.find != win32::INVALID_HANDLE_VALUE; it++) {
//     if (!it.DirectoryQ()) Load(it.GetPathName());
//   }
//   orv::CopyDirectoryRecursively("models", "backup/models");
//   orv::cstring tmp = orv::RandomFileName("out/scene.simp");   // "out/TMP48213.simp"
#ifndef ORV_CORE_FILEUTIL_H
#define ORV_CORE_FILEUTIL_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>
#include <orv/platform/win32_file.h>
#include <orv/platform/win32_shell.h>

#include <istream>

namespace orv {

// Queries: each reads the path's attributes once; a path that cannot be read counts as missing.
// A symbolic link counts as what it leads to for FileQ and DirectoryQ (a dangling one as a file).
// True when the path exists (file or directory).
ORV_API bool FileExistsQ(char const* path);
// True when it exists and is not a directory.
ORV_API bool FileQ(char const* path);
// True when it exists and is a directory.
ORV_API bool DirectoryQ(char const* path);
// True when it exists and is read-only (no owner write bit).
ORV_API bool ReadOnlyQ(char const* path);
// True when it exists and setting its attributes with read-only added succeeded.
[[nodiscard]] ORV_API bool SetReadOnly(char const* path);
// True when it exists and setting its attributes with read-only removed succeeded.
[[nodiscard]] ORV_API bool ClearReadOnly(char const* path);

// The size of the file in bytes, INT_MAX (2147483647) for a file of 2 GiB or more; -1 when it
// cannot be opened (WinFile::OpenRead logs why).
ORV_API int GetFileSize(char const* name);
// The size of a classic input stream: the read position is remembered, the stream seeks to its
// end, the end position is the size, and the stream seeks back; -1 when a seek leaves the stream
// failed or bad. INT_MAX for a stream of 2 GiB or more.
ORV_API int getfilesize(std::istream& in);

// A listing of the directory entries that match a pattern (Win32 wildcards: "dir/*.*" lists
// everything in dir). "." and ".." are never presented; entries come sorted by name.
class ORV_API FileIterator {
 public:
  // Starts the listing; at its end at once when nothing matches.
  explicit FileIterator(char const* pattern);
  ~FileIterator();
  FileIterator(const FileIterator&) = delete;
  FileIterator& operator=(const FileIterator&) = delete;

  // Ends the current listing and starts a new one.
  void Again(char const* pattern);
  // Moves to the next entry; at the end the listing is closed (find = INVALID_HANDLE_VALUE,
  // directory emptied).
  void operator++(int);
  // Ends the listing.
  void Flush();

  // True while the listing has a current entry.
  bool ValidQ() const { return find != win32::INVALID_HANDLE_VALUE; }
  // The current entry is a directory (a symbolic link to one included).
  bool DirectoryQ() const;
  // The current entry is a symbolic link.
  bool LinkQ() const;
  // The current entry's name; empty at the end.
  cstring GetFileName() const;
  // DirFileJoin(directory, name).
  cstring GetPathName() const;
  // The entry's size in bytes, 2147483647 for 2 GiB or more.
  int GetFileSize() const;

  win32::HANDLE find;            // INVALID_HANDLE_VALUE when exhausted or never started
  win32::WIN32_FIND_DATAA data;  // the current entry
  cstring directory;             // the pattern's directory part, with its trailing separator
};

// Creates path and every missing parent; true when path is then a directory. False when a
// component is a file or cannot be created.
[[nodiscard]] ORV_API bool CreateDirectoryRecursively(strptr path);
// Copies the file src to dst, first creating dst's directory and its parents when missing;
// failIfExists refuses an existing dst. True when the copy succeeded.
[[nodiscard]] ORV_API bool CopyFileCreatingDirs(strptr src, strptr dst, bool failIfExists);
// The shell's copy (win32::SHFileOperationA FO_COPY, silent, no questions) of src into dst: a
// directory is copied with its whole tree into dst, a pattern with wildcards copies what it
// matches. True on success.
[[nodiscard]] ORV_API bool CopyDirectoryInto(strptr src, strptr dst);
// Copies every file below the directory src to the same place below dst, in listing order,
// creating directories only on the way to a file (empty directories are not copied, and dst is
// not created when the tree holds no file). An existing file is never overwritten. Symbolic
// links are copied as links. The first failure, at any depth, ends the call with false; false
// too when src is not a directory or dst lies inside src.
[[nodiscard]] ORV_API bool CopyDirectoryRecursively(cstring const& src, cstring const& dst);
// Removes path: true when it did not exist or no longer exists. A file (or a symbolic link to
// one) is deleted only when deleteFile is true. A directory's files and subdirectories are
// removed first (read-only files stay, and so do the directories that hold them: the result is
// then false). A symbolic link is removed as a link; what it leads to is never touched.
[[nodiscard]] ORV_API bool RemoveDirectoryRecursively(char const* path, bool deleteFile);
// Clears the read-only attribute of path and, for a directory, of everything below it (links
// are not followed). False when path does not exist or an attribute could not be cleared (the
// walk still goes on).
[[nodiscard]] ORV_API bool RemoveReadOnlyFlagRecursively(char const* path);

// The process's current directory (of any length); empty when it cannot be read, and then the
// warning "Error: GetCurrentDirectory() failed: %1" (%1 the error text) is added with the error
// prefix.
ORV_API cstring GetCurrentDirectoryA();

// Saves the current directory; the destructor makes it current again (failure ignored). The
// current directory is process-wide: other threads see the change.
class ORV_API SaveCurDir {
 public:
  SaveCurDir();
  ~SaveCurDir();
  SaveCurDir(const SaveCurDir&) = delete;
  SaveCurDir& operator=(const SaveCurDir&) = delete;

  cstring saved;
};

// Looks for an existing file (directories do not count): an absolute name as it is (when it is
// no file, only its last component is searched for); then DirFileJoin(dir, name) for each dir in
// order; then, when name has a directory part, the same with its last component alone
// ("sub/x" is tried in every dir before "x"). Empty when nothing is found.
ORV_API cstring FindFile(aryptr<cstring> dirs, strptr name);

// A fresh name beside path: GetFilePath(path) + "TMP" + a number below 100000 + GetFileExt(path),
// naming nothing that exists. The numbers are drawn from the system's entropy, not from
// RandomNumber, so they are neither predictable nor a disturbance of the library's reproducible
// random sequence. Nothing is created (create the file exclusively, win32::CREATE_NEW, and draw
// again when it exists). Empty when no free name was found in 1000 draws.
ORV_API cstring RandomFileName(strptr path);

// The client side of CustomBrowseFile: tells the dialog's filter, title and template, and
// checks each file the user picks.
class ORV_API CheckFileHook {
 public:
  virtual ~CheckFileHook();
  // The filter as description and pattern pairs, each item followed by '|'
  // ("Meshes|*.simp|All files|*.*|").
  virtual void GetFilter(cstring& filter) = 0;
  // The dialog title; empty for the default title.
  virtual void GetTitle(cstring& title) = 0;
  // The resource id of the dialog template (its low 16 bits are used); 0: no dialog is shown.
  virtual int GetTemplateID() = 0;
  // The module holding the template; null (the default) stands for the host program.
  virtual win32::HINSTANCE TemplateModule();
  // The dialog hook: for WM_NOTIFY it reads the path currently selected and returns
  // CheckFile(dlg, the notification code, path); false for every other message and when the
  // path cannot be read.
  virtual bool HookProc(win32::HWND dlg, unsigned msg, win32::WPARAM wParam, win32::LPARAM lParam);
  // The client's test of the selected file (its full path); the result becomes the hook's
  // result for that notification (for CDN_FILEOK, true rejects the file).
  virtual bool CheckFile(win32::HWND dlg, unsigned code, cstring& path) = 0;
};

// The hook procedure CustomBrowseFile installs: at WM_INITDIALOG it remembers the CheckFileHook
// of the dialog (the custom data of the OPENFILENAMEA that lParam points to); for the other
// messages it calls that hook's HookProc. 0 without a hook.
ORV_API win32::UINT_PTR CheckFileHookProc(win32::HWND dlg, win32::UINT msg, win32::WPARAM wParam,
                                          win32::LPARAM lParam);

// Shows the open-file dialog (win32::GetOpenFileNameA; on this platform a host-installed
// chooser, else the dialog is cancelled) with hook's filter, title and template, starting in
// initialDir (else the directory of initialFile) with initialFile's name; the file must exist.
// The chosen full path, or empty (no hook, GetTemplateID() 0, cancel or failure).
ORV_API cstring CustomBrowseFile(CheckFileHook* hook, win32::HWND owner, char const* initialDir,
                                 char const* initialFile);

}  // namespace orv

#endif  // ORV_CORE_FILEUTIL_H
