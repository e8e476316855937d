// Files and directories of the win32 stand-in layer, on POSIX.
//
// Win32 meanings kept where callers rely on them: "read-only" is a file without its owner write
// bit (whoever the process runs as, root included); DeleteFileA refuses read-only files;
// MoveFileA never replaces an existing file; FindFirstFileA matches with the Win32 wildcard
// rules, ASCII case-insensitively, and never lists "." or ".."; reads and writes move every byte
// they can (short counts and EINTR are retried); share modes are enforced between the handles
// of this process. A "\\" in any path is taken as "/".
//
//   win32::HANDLE h = win32::CreateFileA("out\\a.bin", win32::GENERIC_WRITE, 0, nullptr,
//                                        win32::CREATE_ALWAYS, win32::FILE_ATTRIBUTE_NORMAL,
//                                        nullptr);
//   if (h == win32::INVALID_HANDLE_VALUE) return win32::GetLastError();
//   win32::DWORD done = 0;
//   win32::WriteFile(h, data, n, &done, nullptr);
//   win32::CloseHandle(h);
#ifndef ORV_PLATFORM_WIN32_FILE_H
#define ORV_PLATFORM_WIN32_FILE_H

#include <orv/platform/win32_base.h>
#include <orv/platform/win32_handle.h>

namespace win32 {

enum : DWORD {
  GENERIC_READ = 0x80000000u,
  GENERIC_WRITE = 0x40000000u,

  FILE_SHARE_READ = 0x1,
  FILE_SHARE_WRITE = 0x2,
  FILE_SHARE_DELETE = 0x4,

  CREATE_NEW = 1,
  CREATE_ALWAYS = 2,
  OPEN_EXISTING = 3,
  OPEN_ALWAYS = 4,
  TRUNCATE_EXISTING = 5,

  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_HIDDEN = 0x2,
  FILE_ATTRIBUTE_SYSTEM = 0x4,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_ARCHIVE = 0x20,
  FILE_ATTRIBUTE_DEVICE = 0x40,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  FILE_ATTRIBUTE_TEMPORARY = 0x100,
  // A symbolic link (the link itself, not its target).
  FILE_ATTRIBUTE_REPARSE_POINT = 0x400,

  FILE_FLAG_WRITE_THROUGH = 0x80000000u,
  FILE_FLAG_OVERLAPPED = 0x40000000u,
  FILE_FLAG_RANDOM_ACCESS = 0x10000000u,
  FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u,

  FILE_BEGIN = 0,
  FILE_CURRENT = 1,
  FILE_END = 2,

  MOVEFILE_REPLACE_EXISTING = 0x1,
  MOVEFILE_COPY_ALLOWED = 0x2,
  MOVEFILE_DELAY_UNTIL_REBOOT = 0x4,
  MOVEFILE_WRITE_THROUGH = 0x8,

  REPLACEFILE_WRITE_THROUGH = 0x1,
  REPLACEFILE_IGNORE_MERGE_ERRORS = 0x2,

  COPY_FILE_FAIL_IF_EXISTS = 0x1,
  // The copy of a symbolic link is a link with the same target (the target is not read).
  COPY_FILE_COPY_SYMLINK = 0x800,

  MAX_PATH = 260,
};

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};

// Asynchronous I/O is not modelled: every call taking one wants null.
struct OVERLAPPED;

// 100-nanosecond intervals since 1601-01-01 UTC, split in two 32-bit halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

// Opens or creates a file (never a directory: ERROR_ACCESS_DENIED). access: GENERIC_READ and/or
// GENERIC_WRITE (0 opens for queries only); share: FILE_SHARE_* bits, checked against the other
// open handles of this process (ERROR_SHARING_VIOLATION); disposition: CREATE_NEW (never follows
// a symbolic link; ERROR_FILE_EXISTS), CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS,
// TRUNCATE_EXISTING. CREATE_ALWAYS and OPEN_ALWAYS set ERROR_ALREADY_EXISTS on success when the
// file was there, else 0. Writing to a read-only file fails with ERROR_ACCESS_DENIED; a new file
// with FILE_ATTRIBUTE_READONLY is created without write bits. security must be null or carry a
// null descriptor; FILE_FLAG_OVERLAPPED is not modelled (ERROR_INVALID_PARAMETER). templateFile,
// when not null, is a file handle opened with GENERIC_READ whose permission bits (and owner,
// where the process may set it) a newly created file takes. Returns INVALID_HANDLE_VALUE on
// failure.
ORV_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                           DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Reads up to n bytes (fewer only at the end of the file); *done gets the count (0 at the end).
// FALSE with the error when reading fails or the handle was not opened for reading
// (ERROR_ACCESS_DENIED); *done then holds the bytes read before the failure.
ORV_API BOOL ReadFile(HANDLE h, void* buf, DWORD n, DWORD* done, OVERLAPPED* overlapped);
// Writes all n bytes; FALSE with the error (ERROR_DISK_FULL, ...) when not all could be
// written, *done holding the bytes written.
ORV_API BOOL WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* done, OVERLAPPED* overlapped);

// Moves the file pointer by a 64-bit distance whose high half is *high (null: the distance is
// the signed 32-bit low value). Returns the low half of the new position and stores the high
// half in *high. INVALID_SET_FILE_POINTER with the error on failure: ERROR_NEGATIVE_SEEK before
// the start, ERROR_INVALID_PARAMETER when high is null and the new position needs more than 32
// bits; on success a result equal to INVALID_SET_FILE_POINTER comes with last error 0.
ORV_API DWORD SetFilePointer(HANDLE h, LONG low, LONG* high, DWORD method);
// The file's size: the low half returned, the high half in *high (when given).
// INVALID_FILE_SIZE with the error on failure (then, too, last error 0 means success).
ORV_API DWORD GetFileSize(HANDLE h, DWORD* high);
// Cuts or extends the file at the file pointer (needs write access).
ORV_API BOOL SetEndOfFile(HANDLE h);
// Writes the file's data to the disk (fsync); needs write access (ERROR_ACCESS_DENIED).
ORV_API BOOL FlushFileBuffers(HANDLE h);

// Attributes: READONLY (no owner write bit), DIRECTORY, REPARSE_POINT (a symbolic link, with
// DIRECTORY when it leads to a directory), DEVICE, or NORMAL alone for a plain file.
// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when missing.
ORV_API DWORD GetFileAttributesA(LPCSTR path);
// Sets the read-only attribute (READONLY removes every write bit; its absence gives the owner
// back the write bit). NORMAL, ARCHIVE, DIRECTORY, REPARSE_POINT, DEVICE and TEMPORARY are
// accepted and change nothing; other bits are not modelled (ERROR_INVALID_PARAMETER). Follows a
// symbolic link, as chmod does.
ORV_API BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);

// Deletes a file or a symbolic link (the link, never its target). Refuses a directory and a
// read-only file (ERROR_ACCESS_DENIED) and a file open here without FILE_SHARE_DELETE
// (ERROR_SHARING_VIOLATION).
ORV_API BOOL DeleteFileA(LPCSTR path);
// Moves (renames) a file or directory; never replaces an existing destination
// (ERROR_ALREADY_EXISTS). Files move between file systems by copy and delete.
ORV_API BOOL MoveFileA(LPCSTR from, LPCSTR to);
// MoveFileA with flags: MOVEFILE_REPLACE_EXISTING replaces a file atomically (not a directory
// nor a read-only file: ERROR_ACCESS_DENIED); MOVEFILE_COPY_ALLOWED allows a move between file
// systems (else ERROR_NOT_SAME_DEVICE); MOVEFILE_WRITE_THROUGH syncs the result to the disk;
// MOVEFILE_DELAY_UNTIL_REBOOT is not modelled (ERROR_INVALID_PARAMETER).
ORV_API BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
// Copies a file's contents and permission bits. failIfExists: an existing destination (or a
// symbolic link there) fails with ERROR_FILE_EXISTS; else a destination file is overwritten
// unless it is read-only or a directory (ERROR_ACCESS_DENIED). A half-written new destination
// is removed when the copy fails.
ORV_API BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
// Puts replacement in the place of replaced in one atomic rename, so the name always holds a
// whole file. The replacement takes replaced's permission bits (and owner where allowed). With a
// backup name, the old file stays reachable there (it must not exist: ERROR_ALREADY_EXISTS).
// REPLACEFILE_WRITE_THROUGH puts the replacement's data and the rename on the disk first.
// Refuses a replaced that is missing (ERROR_FILE_NOT_FOUND), a directory or read-only
// (ERROR_ACCESS_DENIED), or open here without FILE_SHARE_DELETE (ERROR_SHARING_VIOLATION); on
// any failure both files are as they were. exclude and reserved must be null.
ORV_API BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags,
                          void* exclude, void* reserved);
// CopyFileA with COPY_FILE_* flags; progress routine, data and cancel flag must be null.
ORV_API BOOL CopyFileExA(LPCSTR from, LPCSTR to, void* progress, void* data, BOOL* cancel,
                         DWORD flags);

// Creates one directory (ERROR_ALREADY_EXISTS when the name exists, ERROR_PATH_NOT_FOUND when
// its parent is missing).
ORV_API BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* security);
// Removes an empty directory (ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file, ERROR_ACCESS_DENIED
// when it is read-only) or a symbolic link to a directory (the link only).
ORV_API BOOL RemoveDirectoryA(LPCSTR path);

// The current directory: its length without the NUL when it fits in n characters, else the
// size needed with the NUL (buf untouched); 0 with the error on failure.
ORV_API DWORD GetCurrentDirectoryA(DWORD n, char* buf);
ORV_API BOOL SetCurrentDirectoryA(LPCSTR path);
// The directory for temporary files ($TMPDIR when it names a directory, else /tmp) with a
// trailing "/"; lengths as for GetCurrentDirectoryA.
ORV_API DWORD GetTempPathA(DWORD n, char* buf);

// Lists the entries of a directory whose names match the last component of pattern: "*" any
// run, "?" one character (not a "."; at a "." or the end of the name it matches nothing), "*.*"
// every name, "*." names without a dot, "name.*" also "name"; ASCII letters match either case.
// "." and ".." are never listed; entries come sorted by name (bytes). A symbolic link is listed
// as itself (REPARSE_POINT). Fails with ERROR_FILE_NOT_FOUND when nothing matches,
// ERROR_PATH_NOT_FOUND when the directory is missing, ERROR_INVALID_NAME when a directory
// component holds a wildcard. Close the handle with FindClose.
ORV_API HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
// The next entry; FALSE with ERROR_NO_MORE_FILES after the last.
ORV_API BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
ORV_API BOOL FindClose(HANDLE find);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_FILE_H
