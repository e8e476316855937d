/*
 * Carries the error reporting of a Win32 layer over POSIX, with a few small process and memory
 * calls. A failed system call passes its errno through SetLastErrorFromErrno into a value kept per
 * thread, which the caller reads with GetLastError and can turn into text with FormatMessageA.
 * LocalAlloc and LocalFree sit directly on the C heap, and FormatMessageA takes its blocks from
 * the same heap, so LocalFree releases those too.
 */
#include <orv/platform/win32_base.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace win32 {

namespace {

// Win32 keeps one last-error value per thread.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// One row of the table below; the text is a literal, so pointers to it stay valid for the whole
// run.
struct MessageText {
  DWORD code;
  char const* text;
};

// Our own texts for every code the layer sets. Each ends in "\r\n", as system texts do.
constexpr MessageText kMessages[] = {
    {ERROR_SUCCESS, "The operation succeeded.\r\n"},
    {ERROR_INVALID_FUNCTION, "The function is not valid here.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The file does not exist.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The path does not exist.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is not valid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory for this operation.\r\n"},
    {ERROR_INVALID_DATA, "The data is not valid.\r\n"},
    {ERROR_OUTOFMEMORY, "Out of memory.\r\n"},
    {ERROR_INVALID_DRIVE, "The drive does not exist.\r\n"},
    {ERROR_CURRENT_DIRECTORY, "The current directory cannot be removed.\r\n"},
    {ERROR_NOT_SAME_DEVICE, "The file cannot be moved to another device.\r\n"},
    {ERROR_NO_MORE_FILES, "There are no more files.\r\n"},
    {ERROR_WRITE_PROTECT, "The medium is write-protected.\r\n"},
    {ERROR_SEEK, "The position in the file cannot be reached.\r\n"},
    {ERROR_WRITE_FAULT, "The device cannot be written to.\r\n"},
    {ERROR_READ_FAULT, "The device cannot be read from.\r\n"},
    {ERROR_GEN_FAILURE, "The device is not working.\r\n"},
    {ERROR_SHARING_VIOLATION, "The file is in use by another process.\r\n"},
    {ERROR_LOCK_VIOLATION, "A part of the file is locked by another process.\r\n"},
    {ERROR_HANDLE_EOF, "The end of the file has been reached.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_FILE_EXISTS, "The file exists already.\r\n"},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid.\r\n"},
    {ERROR_BROKEN_PIPE, "The pipe has been ended.\r\n"},
    {ERROR_DISK_FULL, "The disk is full.\r\n"},
    {ERROR_CALL_NOT_IMPLEMENTED, "This call is not implemented here.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small for the data.\r\n"},
    {ERROR_INVALID_NAME, "The file name, directory name or volume label is not valid.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The module cannot be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, "The procedure cannot be found.\r\n"},
    {ERROR_NEGATIVE_SEEK, "The file pointer cannot be moved before the start of the file.\r\n"},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty.\r\n"},
    {ERROR_NOT_LOCKED, "The memory block is not locked.\r\n"},
    {ERROR_BUSY, "The resource is in use.\r\n"},
    {ERROR_ALREADY_EXISTS, "The file or directory exists already.\r\n"},
    {ERROR_BAD_EXE_FORMAT, "The file is not a valid program or module.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The file name is too long.\r\n"},
    {ERROR_MORE_DATA, "More data is available.\r\n"},
    {ERROR_NO_MORE_ITEMS, "There are no more items.\r\n"},
    {ERROR_DIRECTORY, "The directory name is not valid.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, "There is no message text for this code.\r\n"},
    {ERROR_BADDB, "The registry hive file is damaged.\r\n"},
    {ERROR_BADKEY, "The registry key is not valid.\r\n"},
    {ERROR_KEY_DELETED, "The registry key has been marked for deletion.\r\n"},
    {ERROR_NOT_FOUND, "The element was not found.\r\n"},
    {ERROR_CANCELLED, "The operation was cancelled by the user.\r\n"},
    {ERROR_TIMEOUT, "The operation timed out.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, "The window handle is not valid.\r\n"},
    {ERROR_TLW_WITH_WSCHILD, "A child window needs a parent window.\r\n"},
    {ERROR_CANNOT_FIND_WND_CLASS, "The window class cannot be found.\r\n"},
    {ERROR_INVALID_INDEX, "The index is not valid.\r\n"},
    {ERROR_CONTROL_ID_NOT_FOUND, "The control id cannot be found.\r\n"},
    {ERROR_CANT_RESOLVE_FILENAME, "The file name cannot be resolved.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The module has no resource section.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The module has no resource of this type.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The module has no resource of this name.\r\n"},
    {ERROR_RESOURCE_LANG_NOT_FOUND, "The module has no resource of this language.\r\n"},
    {ERROR_INVALID_THREAD_ID, "The thread id is not valid.\r\n"},
};

// Scans the table from the start and gives null for a code it does not list, which FormatMessageA
// reports as ERROR_MR_MID_NOT_FOUND.
char const* FindMessage(DWORD code) {
  for (MessageText const& m : kMessages) {
    if (m.code == code) return m.text;
  }
  return nullptr;
}

}  // namespace

// Reading does not clear the value, and FormatMessageA and LocalAlloc leave it alone when they
// succeed, so it tells something only straight after a call that reported failure.
DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

// Several errno values share one code, so the mapping cannot be turned back. A value without a
// case of its own becomes ERROR_INVALID_FUNCTION, so an unknown failure never looks like success.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    // ENOENT does not tell a missing file from a missing directory on the way to it, so both come
    // out as ERROR_FILE_NOT_FOUND.
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    // Windows also answers an attempt to open a directory as a plain file with access denied.
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ESPIPE:
      return ERROR_SEEK;
    case EIO:
      return ERROR_GEN_FAILURE;
    // The system gives ETXTBSY for writing to a program that is running, the nearest match to a
    // sharing violation.
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOSYS:
      return ERROR_CALL_NOT_IMPLEMENTED;
    // Calls such as getcwd report a buffer that is too short with ERANGE.
    case ERANGE:
      return ERROR_INSUFFICIENT_BUFFER;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
      return ERROR_BUSY;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case ECANCELED:
      return ERROR_CANCELLED;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

// Pass errno as it stood right after the failed call, since any library call in between may change
// it.
void SetLastErrorFromErrno(int err) { SetLastError(ErrorFromErrno(err)); }

// Looks up the text of a system code and hands it over in the caller's buffer or in a new block.
// Returns the length without the terminator, or 0 with the last error set; no text in the table is
// empty, so 0 always means failure. The texts hold no inserts, so arguments is unused whether or
// not FORMAT_MESSAGE_IGNORE_INSERTS is given.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments) {
  (void)source;
  (void)arguments;
  DWORD const known = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  DWORD const width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  // Only system texts are modelled; a message module, a caller's pattern or line wrapping at a
  // width would be pretending.
  if ((flags & ~known) != 0 || (flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
      (width != 0 && width != FORMAT_MESSAGE_MAX_WIDTH_MASK)) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The low 10 bits of a language id name the primary language and the next 6 the sublanguage, so
  // each variety of English passes: 0x0409 & 0x3FF is 9, LANG_ENGLISH.
  WORD const primary = WORD(languageId & 0x3FF);
  if ((languageId >> 16) != 0 || (primary != LANG_NEUTRAL && primary != LANG_ENGLISH)) {
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return 0;
  }
  char const* text = FindMessage(messageId);
  if (text == nullptr) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  size_t len = std::strlen(text);
  // The width mask asks for the text without its hard line end.
  if (width == FORMAT_MESSAGE_MAX_WIDTH_MASK) {
    while (len > 0 && (text[len - 1] == '\r' || text[len - 1] == '\n')) --len;
  }
  // In this form buffer is not a text buffer but the address of a pointer, which receives the new
  // block. The caller owns the block and releases it with LocalFree.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // Here size is a minimum, not a limit: the 26 characters of the ERROR_SUCCESS text need 27
    // bytes, so size 0 allocates 27 and size 64 allocates 64.
    size_t const bytes = len + 1 > size ? len + 1 : size;
    char* block = static_cast<char*>(std::malloc(bytes));
    if (block == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(block, text, len);
    block[len] = '\0';
    *reinterpret_cast<LPSTR*>(buffer) = block;
  } else {
    // A text that does not fit is refused whole rather than cut, and the buffer stays untouched.
    // The terminator counts, so 26 characters need a size of 27.
    if (len + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, text, len);
    buffer[len] = '\0';
  }
  return DWORD(len);
}

// Only fixed blocks are offered: a flag other than LMEM_ZEROINIT is refused, so the handle is
// always the address of the memory itself and needs no locking.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~UINT(LMEM_ZEROINIT)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A zero-byte block is still a distinct block, as on Windows.
  size_t const n = bytes == 0 ? 1 : bytes;
  // calloc gives the zeroed memory that LMEM_ZEROINIT promises; without the flag the contents are
  // undefined.
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
  if (p == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return static_cast<HLOCAL>(p);
}

// Null is accepted and does nothing. The null result is the Win32 sign of success, so this call
// never reports a failure.
HLOCAL LocalFree(HLOCAL mem) {
  std::free(mem);
  return nullptr;
}

DWORD GetCurrentProcessId() { return DWORD(::getpid()); }

}  // namespace win32
