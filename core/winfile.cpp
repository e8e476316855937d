/*
 * Wraps a Win32 file handle and builds a bit stream on top of it. Failures are reported in two
 * ways: the plain calls return a failure value, some of them after logging, while those ending in
 * X throw with the system's error text. The stream opens its file through ResetStream, which sets
 * the buffer, the read limit and the file position together, and then moves whole bytes through
 * Read and Write. Stream positions count bits and file positions count bytes, hence the factors of
 * 8.
 */
#include <orv/core/winfile.h>

#include <orv/core/errorx.h>
#include <orv/core/manip.h>
#include <orv/core/pathutil.h>
#include <orv/platform/win32_file.h>

#include <algorithm>

namespace orv {

namespace {

// The plain forms' log line, written without disturbing the caller's last error.
void LogOpenFailure(char const* name, char const* mode) {
  if (!LogEnabledQ()) return;
  SaveLastError keep;
  cstring err = errstr();
  cstring& line = lock_log();
  line << "Failed: CreateFile(filename: " << (name ? name : "") << ", mode: " << mode
       << "); Error: " << err << "\r\n";
  unlock_log(line);
}

// While the handle is open, others can open the file for reading but not for writing.
win32::HANDLE OpenHandle(char const* name, win32::DWORD access, win32::DWORD disposition) {
  return win32::CreateFileA(name ? name : "", access, win32::FILE_SHARE_READ, nullptr, disposition,
                            win32::FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Call it straight after the failed open: errstr describes the last error, which another system
// call could replace.
[[noreturn]] void ThrowOpen(char const* pattern, char const* name) {
  throw ErrorX(FormatMsg(pattern, name ? name : "", errstr()));
}

[[noreturn]] void ThrowTooLarge(long long bytes) {
  throw ErrorX(FormatMsg("File too large for a bit stream: %1 bytes (at most %2)", bytes,
                         StdIOBitStream::kMaxFileBytes));
}

}  // namespace

// ---- WinFile

WinFile::WinFile() : handle(win32::INVALID_HANDLE_VALUE) {}

WinFile::~WinFile() { Close(); }

// Can be called repeatedly, since the handle is marked invalid after the first close. Keeping the
// last error lets a file be closed while a failure is still being reported.
void WinFile::Close() {
  if (IsOpen()) {
    SaveLastError keep;
    win32::CloseHandle(handle);
    handle = win32::INVALID_HANDLE_VALUE;
  }
}

// Ownership passes to the caller, who must close the handle; the destructor then finds nothing to
// close.
win32::HANDLE WinFile::Detach() {
  win32::HANDLE h = handle;
  handle = win32::INVALID_HANDLE_VALUE;
  return h;
}

bool WinFile::OpenRead(char const* name) {
  // The earlier file is given up first, so it is closed even when the new open fails.
  Close();
  handle = OpenHandle(name, win32::GENERIC_READ, win32::OPEN_EXISTING);
  if (IsOpen()) return true;
  LogOpenFailure(name, "GENERIC_READ...");
  return false;
}

bool WinFile::OpenWrite(char const* name) {
  Close();
  // CREATE_ALWAYS empties an existing file as soon as it is opened, before anything is written.
  handle = OpenHandle(name, win32::GENERIC_WRITE, win32::CREATE_ALWAYS);
  if (IsOpen()) return true;
  LogOpenFailure(name, "GENERIC_WRITE...");
  return false;
}

bool WinFile::OpenReadWrite(char const* name) {
  Close();
  // OPEN_ALWAYS creates a missing file but keeps the content of an existing one; writing starts at
  // byte 0, over the old bytes.
  handle = OpenHandle(name, win32::GENERIC_READ | win32::GENERIC_WRITE, win32::OPEN_ALWAYS);
  if (IsOpen()) return true;
  LogOpenFailure(name, "GENERIC_READ + GENERIC_WRITE ...");
  return false;
}

void WinFile::OpenReadX(char const* name) {
  Close();
  handle = OpenHandle(name, win32::GENERIC_READ, win32::OPEN_EXISTING);
  if (!IsOpen()) ThrowOpen("Cannot open file %1 for reading; Error: %2", name);
}

void WinFile::OpenWriteX(char const* name) {
  Close();
  handle = OpenHandle(name, win32::GENERIC_WRITE, win32::CREATE_ALWAYS);
  if (!IsOpen()) ThrowOpen("Cannot open file %1 for writing; Error: %2", name);
}

void WinFile::OpenReadWriteX(char const* name) {
  Close();
  handle = OpenHandle(name, win32::GENERIC_READ | win32::GENERIC_WRITE, win32::OPEN_ALWAYS);
  if (!IsOpen()) ThrowOpen("Cannot open file %1 for read/write; Error: %2", name);
}

// A position past the end is accepted, and the file grows only once something is written there. A
// negative one fails.
bool WinFile::SetPos(int pos) {
  if (win32::SetFilePointer(handle, pos, nullptr, win32::FILE_BEGIN) !=
          win32::INVALID_SET_FILE_POINTER ||
      win32::GetLastError() == win32::ERROR_SUCCESS) {
    return true;
  }
  if (LogEnabledQ()) {
    SaveLastError keep;
    cstring err = errstr();
    cstring& line = lock_log();
    line << "Failed: SetFilePointer(handle: " << PrintPtr(handle) << ", pos: " << pos
         << "; Error: " << err << "\r\n";
    unlock_log(line);
  }
  return false;
}

void WinFile::SetPosX(int pos) {
  if (win32::SetFilePointer(handle, pos, nullptr, win32::FILE_BEGIN) ==
          win32::INVALID_SET_FILE_POINTER &&
      win32::GetLastError() != win32::ERROR_SUCCESS) {
    throw ErrorX(FormatMsg("Cannot set file pointer; Error: %1", errstr()));
  }
}

int WinFile::GetPos() {
  win32::LONG high = 0;
  // Moving by 0 from the current place just reports it. The high half is needed to notice large
  // positions: at 4294967296 the low half is 0 and high is 1, which gives -1 here and not 0.
  win32::DWORD low = win32::SetFilePointer(handle, 0, &high, win32::FILE_CURRENT);
  if (low == win32::INVALID_SET_FILE_POINTER && win32::GetLastError() != win32::ERROR_SUCCESS) {
    return -1;
  }
  if (high != 0 || low > static_cast<win32::DWORD>(INT_MAX)) return -1;
  return static_cast<int>(low);
}

// A result of 0 can mean a failure or the end of the file. A negative n is refused up front,
// because the cast would turn -1 into a request for 4294967295 bytes.
int WinFile::Read(void* buf, int n) {
  if (n < 0) {
    win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
    return 0;
  }
  win32::DWORD done = 0;
  if (!win32::ReadFile(handle, buf, static_cast<win32::DWORD>(n), &done, nullptr)) return 0;
  return static_cast<int>(done);
}

// Fewer bytes than asked for give false, but the file position has then already moved past those
// that were read.
bool WinFile::SurelyRead(void* buf, int n) { return n >= 0 && Read(buf, n) == n; }

// Reaching the end of the file is no error here: the count comes back smaller than n, and the
// caller has to compare.
int WinFile::ReadX(void* buf, int n) {
  win32::DWORD done = 0;
  bool ok = n >= 0;
  if (!ok) {
    // Gives errstr in the message below a reason that fits, as no system call has failed.
    win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
  } else {
    ok = win32::ReadFile(handle, buf, static_cast<win32::DWORD>(n), &done, nullptr) != 0;
  }
  if (!ok) {
    throw ErrorX(
        FormatMsg("Cannot read %1 from file; Error: %2", PrintSizeBytes(double(n)), errstr()));
  }
  return static_cast<int>(done);
}

bool WinFile::Write(void const* buf, int n) {
  if (n < 0) {
    win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
    return false;
  }
  win32::DWORD done = 0;
  return win32::WriteFile(handle, buf, static_cast<win32::DWORD>(n), &done, nullptr) &&
         done == static_cast<win32::DWORD>(n);
}

void WinFile::WriteX(void const* buf, int n) {
  win32::DWORD done = 0;
  bool ok = n >= 0;
  if (!ok) {
    win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
  } else {
    ok = win32::WriteFile(handle, buf, static_cast<win32::DWORD>(n), &done, nullptr) != 0;
  }
  if (!ok) {
    throw ErrorX(
        FormatMsg("Cannot write %1 to file; Error: %2", PrintSizeBytes(double(n)), errstr()));
  }
  // A short write that the system reports as a success leaves no error code to quote, so this
  // message has none.
  if (done != static_cast<win32::DWORD>(n)) {
    throw ErrorX(FormatMsg("Cannot write %1 to file.", PrintSizeBytes(double(n))));
  }
}

bool WinFile::Sync() {
  if (win32::FlushFileBuffers(handle)) return true;
  if (LogEnabledQ()) {
    SaveLastError keep;
    cstring err = errstr();
    cstring& line = lock_log();
    line << FormatMsg("Failed: FlushFileBuffers(); Error: %1", err) << "\r\n";
    unlock_log(line);
  }
  return false;
}

void WinFile::SyncX() {
  if (!IsOpen()) return;
  if (!win32::FlushFileBuffers(handle)) {
    throw ErrorX(FormatMsg("Cannot flush file to disk; Error: %1", errstr()));
  }
}

// ---- StdIOBitStream

StdIOBitStream::StdIOBitStream(int bytes) : IOBitStream(bytes), file(new WinFile) {}

StdIOBitStream::~StdIOBitStream() { delete file; }

void StdIOBitStream::OpenRead(char const* name) {
  file->OpenReadX(name);
  // No flush: bits still buffered belong to the previous file, which is already closed. Call Sync
  // before opening another file if they matter.
  ResetStream(ReadMode, false);
}

void StdIOBitStream::OpenWrite(char const* name) {
  // OpenWriteX, but with read access too, so a Reset to ReadMode can read back what was written.
  file->Close();
  file->handle = OpenHandle(name, win32::GENERIC_READ | win32::GENERIC_WRITE, win32::CREATE_ALWAYS);
  if (!file->IsOpen()) ThrowOpen("Cannot open file %1 for writing; Error: %2", name);
  ResetStream(WriteMode, false);
}

void StdIOBitStream::Reset(OpenMode m) { ResetStream(m, true); }

void StdIOBitStream::ResetStream(OpenMode m, bool flushPending) {
  if (m != ReadMode && m != WriteMode && m != ReadWriteMode) IOBitStream::Reset(m);  // throws
  // Bytes written but still buffered belong to the file: write them before the buffer's
  // meaning changes, or a reader would see them as the file's first bytes.
  if (flushPending && mode == WriteMode && !grow && file->IsOpen()) IOBitStream::Sync();
  if (m == ReadMode && file->IsOpen()) {
    win32::DWORD high = 0;
    win32::DWORD low = win32::GetFileSize(file->handle, &high);
    if (low == win32::INVALID_FILE_SIZE && win32::GetLastError() != win32::ERROR_SUCCESS) {
      throw ErrorX(FormatMsg("Cannot get file size; Error: %1", errstr()));
    }
    // Both halves are joined before the check; with the low half alone, a file of 4294967296 bytes
    // would pass as empty.
    long long size = (static_cast<long long>(high) << 32) | low;
    if (size > kMaxFileBytes) ThrowTooLarge(size);
    IOBitStream::Reset(m);
    bits.size = 0;  // nothing loaded yet: every bit comes from the file
    // The limit is in bits and must fit an int: 268435455 bytes give 2147483640, and one byte more
    // would overflow. kMaxFileBytes must not exceed that.
    limit = static_cast<int>(low) * 8;
  } else {
    IOBitStream::Reset(m);
    if (m == ReadMode) bits.size = 0;
  }
  // Rewinds only after the flush above, which has to write at the old position. ReadWriteMode
  // leaves the file position alone.
  if ((m == ReadMode || m == WriteMode) && file->IsOpen()) file->SetPosX(0);
}

void StdIOBitStream::Sync() {
  // Empties the buffer into the file first, so that SyncX then forces those bytes to disk too.
  // ResetStream calls this base step alone and skips the disk flush.
  IOBitStream::Sync();
  file->SyncX();
}

int StdIOBitStream::Read(int n, void* buf) { return file->ReadX(buf, n); }

int StdIOBitStream::Write(int n, void const* buf) {
  // base / 8 is the number of bytes before the buffer. The check comes before the write, so a
  // refused block leaves the file unchanged.
  if (int64_t{base} / 8 + n > kMaxFileBytes) ThrowTooLarge(static_cast<long long>(base / 8) + n);
  file->WriteX(buf, n);
  return n;
}

// Overwrites 32 bits at an earlier position, low byte first, wherever they now are: in the buffer,
// in the file, or split between both.
void StdIOBitStream::Replace32(int bitPos, unsigned value) {
  // The bound is the buffer's capacity, not its filled size. The sum is 64-bit because base plus
  // capacity may pass INT_MAX.
  int64_t end = int64_t{base} + bits.capacity;
  if (bitPos < 0 || int64_t{bitPos} + 32 > end) {
    throw BitStreamX(FormatMsg("Internal error: Stream position (%1) outside legal range (0..%2)",
                               static_cast<long long>(bitPos) + 32, static_cast<long long>(end)));
  }
  if (bitPos >= base) {
    bit_put_32(bits.data, bitPos - base, value);
    return;
  }
  if (bitPos % 8 != 0) {
    throw BitStreamX(FormatMsg("Internal error: Stream position (%1) not byte-aligned.", bitPos));
  }
  // base is a multiple of 8 too, so the bytes before base are in the file and the rest, when
  // the patch straddles base, in the buffer from its first bit on.
  unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  // With base 800 and bitPos 784, two bytes go to the file at offset 98. For 0x11223344 these are
  // 44 and 33, and the buffer's first 16 bits get 0x1122.
  int inFile = std::min(4, (base - bitPos) / 8);
  int saved = file->GetPos();
  if (saved < 0) throw ErrorX(FormatMsg("Cannot set file pointer; Error: %1", errstr()));
  file->SetPosX(bitPos / 8);
  file->WriteX(bytes, inFile);
  // Later buffer transfers go on from the current file position, so the patch must put it back.
  file->SetPosX(saved);
  // The test also keeps the shift below 32, where it would be undefined.
  if (inFile < 4) bit_put_n(bits.data, 0, value >> (8 * inFile), 32 - 8 * inFile);
}

}  // namespace orv
