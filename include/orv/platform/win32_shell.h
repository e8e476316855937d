// Shell file operations and the open-file dialog of the win32 stand-in layer.
//
// `SHFileOperationA` copies files and directory trees (FO_COPY only) with our own recursive copy:
// it never follows a symbolic link inside a tree (a link is copied as a link), refuses to copy
// a directory into itself, and stops at the first failure. There is no dialog on this platform:
// `GetOpenFileNameA` answers "cancelled" unless the host installs a chooser, which then plays
// the dialog (and may run the caller's hook on candidate paths through `NotifyOpenFileHook`).
//
//   win32::SHFILEOPSTRUCTA op{};
//   op.wFunc = win32::FO_COPY;
//   op.pFrom = "src/tree\0";  // lists end with two NULs
//   op.pTo = "dst\0";
//   op.fFlags = win32::FOF_SILENT | win32::FOF_NOCONFIRMATION | win32::FOF_NOCONFIRMMKDIR;
//   if (win32::SHFileOperationA(&op) != 0) ...  // a Win32 error code
#ifndef ORV_PLATFORM_WIN32_SHELL_H
#define ORV_PLATFORM_WIN32_SHELL_H

#include <orv/platform/win32_base.h>
#include <orv/platform/win32_file.h>

namespace win32 {

enum : UINT { FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3, FO_RENAME = 4 };

using FILEOP_FLAGS = WORD;
enum : WORD {
  FOF_MULTIDESTFILES = 0x1,
  FOF_SILENT = 0x4,
  FOF_RENAMEONCOLLISION = 0x8,
  FOF_NOCONFIRMATION = 0x10,
  FOF_ALLOWUNDO = 0x40,
  FOF_FILESONLY = 0x80,
  FOF_SIMPLEPROGRESS = 0x100,
  FOF_NOCONFIRMMKDIR = 0x200,
  FOF_NOERRORUI = 0x400,
  FOF_NOCOPYSECURITYATTRIBS = 0x800,
  FOF_NORECURSION = 0x1000,
};

// Results of SHFileOperationA beside the Win32 error codes.
enum : int {
  DE_SAMEFILE = 0x71,     // a file copied onto itself
  DE_DESTSUBTREE = 0x76,  // a directory copied into its own tree
};

struct SHFILEOPSTRUCTA {
  HWND hwnd;
  UINT wFunc;
  LPCSTR pFrom;  // names, each NUL-terminated, the list ended by a second NUL
  LPCSTR pTo;    // one destination, ended by two NULs
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCSTR lpszProgressTitle;
};

// FO_COPY of every source (a file, a directory with its tree, or a last component with
// wildcards, matched as FindFirstFileA does) to pTo: into pTo when it is a directory; as pTo
// when it does not exist and there is one source without wildcards; otherwise into pTo created
// as a directory. FOF_NOCONFIRMATION lets files be overwritten (never a read-only file:
// ERROR_ACCESS_DENIED) and FOF_NOCONFIRMMKDIR lets missing destination directories be made;
// without them the question has no one to answer it, so the copy stops with ERROR_CANCELLED and
// fAnyOperationsAborted set. FOF_SILENT, FOF_NOERRORUI, FOF_SIMPLEPROGRESS, FOF_ALLOWUNDO and
// FOF_NOCOPYSECURITYATTRIBS change nothing here; the other flags and the other operations are
// not modelled (ERROR_INVALID_PARAMETER, ERROR_CALL_NOT_IMPLEMENTED). Returns 0 on success,
// else the first failure's code (a Win32 code is also set as the last error): DE_DESTSUBTREE,
// DE_SAMEFILE, ERROR_FILE_NOT_FOUND for a source that matches nothing, ERROR_ALREADY_EXISTS where a
// directory and a file meet, ERROR_NOT_SUPPORTED for a special file (a FIFO, a device).
// Files keep their permission bits and times; directories the copy creates get the source's
// permission bits.
ORV_API int SHFileOperationA(SHFILEOPSTRUCTA* op);

// --- the open-file dialog --------------------------------------------------------------------

inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT CDM_GETFILEPATH = WM_USER + 100 + 1;
inline constexpr UINT CDN_FIRST = 0u - 601u;
inline constexpr UINT CDN_SELCHANGE = CDN_FIRST - 1;
inline constexpr UINT CDN_FILEOK = CDN_FIRST - 5;

enum : DWORD {
  OFN_READONLY = 0x1,
  OFN_HIDEREADONLY = 0x4,
  OFN_ENABLEHOOK = 0x20,
  OFN_ENABLETEMPLATE = 0x40,
  OFN_PATHMUSTEXIST = 0x800,
  OFN_FILEMUSTEXIST = 0x1000,
  OFN_EXPLORER = 0x80000,
};

// CommDlgExtendedError codes.
enum : DWORD { CDERR_STRUCTSIZE = 0x1, CDERR_INITIALIZATION = 0x2, FNERR_BUFFERTOOSMALL = 0x3003 };

using LPOFNHOOKPROC = UINT_PTR (*)(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

struct OPENFILENAMEA {
  DWORD lStructSize;  // sizeof(OPENFILENAMEA)
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of description and pattern, NUL-separated, ended by two NULs
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;  // in: the initial name; out: the full path chosen
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
};

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

struct OFNOTIFYA {
  NMHDR hdr;
  OPENFILENAMEA* lpOFN;
  LPSTR pszFile;
};

// The host's stand-in for the dialog: it chooses a file for ofn (its filter, initial directory,
// title and flags), writes the full path to ofn->lpstrFile (at most nMaxFile characters with the
// NUL) and returns TRUE, or returns FALSE for "cancelled". user is the pointer given at
// installation.
using OpenFileChooser = BOOL (*)(OPENFILENAMEA* ofn, void* user);

// Installs the chooser (null removes it: every dialog is then cancelled). Process-wide.
ORV_API void SetOpenFileChooser(OpenFileChooser chooser, void* user);

// Shows the open-file dialog: without a chooser, FALSE with CommDlgExtendedError() 0 (the user
// cancelled). With one: a hook (OFN_ENABLEHOOK) first gets WM_INITDIALOG with lParam = ofn, the
// chooser runs, and TRUE comes back with the path in lpstrFile (nFileOffset and nFileExtension
// set) when it chose one. FALSE with CDERR_STRUCTSIZE for a wrong lStructSize; a chosen path
// that does not fit in nMaxFile gives FNERR_BUFFERTOOSMALL.
ORV_API BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
// The reason of the last GetOpenFileNameA failure on this thread; 0 for a cancel.
ORV_API DWORD CommDlgExtendedError();

// For choosers, while GetOpenFileNameA(ofn) runs: makes path the dialog's selection and sends
// the hook WM_NOTIFY with code (CDN_SELCHANGE, CDN_FILEOK) and lParam an OFNOTIFYA. Returns the
// hook's result (for CDN_FILEOK non-zero rejects the file); 0 without a hook or outside a dialog.
ORV_API UINT_PTR NotifyOpenFileHook(OPENFILENAMEA* ofn, LPCSTR path, UINT code);

// What CDM_GETFILEPATH answers inside a hook: copies the selection of the dialog dlg to buf when
// size allows and returns its length with the NUL;
// negative when dlg is no open dialog.
ORV_API int CommDlg_OpenSave_GetFilePathA(HWND dlg, char* buf, int size);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_SHELL_H
