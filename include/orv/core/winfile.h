// WinFile: the owner of one file handle, and StdIOBitStream: the bit stream over a file.
//
// Every WinFile operation has two forms. The plain form returns false (or 0, or -1) and, for
// opening, positioning and flushing, writes one log line beginning "Failed: " (when a log client
// is registered), leaving the thread's last error (win32::GetLastError) as the failed call set
// it. The form whose name ends in X throws ErrorX with a message such as
// "Cannot open file data.bin for reading; Error: The system cannot find the file specified."
//
//   orv::WinFile f;
//   f.OpenWriteX("out.bin");        // created, or truncated when it exists
//   f.WriteX(bytes, n);
//   f.SyncX();                      // on the disk
//   f.Close();
//
//   orv::StdIOBitStream s;
//   s.OpenWrite("bits.bin");
//   s.PutSig32(5);
//   s.Put32(0);                     // pad to whole bytes: only whole bytes reach the file
//   s.Sync();
//   s.OpenRead("bits.bin");
//   int five = s.GetSig32();
#ifndef ORV_CORE_WINFILE_H
#define ORV_CORE_WINFILE_H

#include <orv/config.h>
#include <orv/core/bitstream.h>
#include <orv/core/cstring.h>
#include <orv/platform/win32_file.h>

namespace orv {

class ORV_API WinFile {
 public:
  // A closed file.
  WinFile();
  // Closes an open handle.
  ~WinFile();
  WinFile(const WinFile&) = delete;
  WinFile& operator=(const WinFile&) = delete;

  // Each open first closes a handle still open (even when the new open then fails). Plain forms:
  // true when the file is open; on failure the file stays closed and the log gets
  // "Failed: CreateFile(filename: " name ", mode: GENERIC_READ...); Error: " error text "\r\n"
  // (mode GENERIC_WRITE..., or GENERIC_READ + GENERIC_WRITE ...). While the file is open, other
  // handles may read it but not write, delete or rename it.
  //   OpenRead: an existing file, for reading.
  //   OpenWrite: created, or truncated to 0 bytes when it exists.
  //   OpenReadWrite: created when missing, kept as it is when present; the position is byte 0.
  [[nodiscard]] bool OpenRead(char const* name);
  [[nodiscard]] bool OpenWrite(char const* name);
  [[nodiscard]] bool OpenReadWrite(char const* name);
  // The same, throwing ErrorX "Cannot open file %1 for reading; Error: %2" (for writing, for
  // read/write), %1 the name and %2 the error text.
  void OpenReadX(char const* name);
  void OpenWriteX(char const* name);
  void OpenReadWriteX(char const* name);

  // Moves the file pointer to byte pos (0 or more). false and the log line
  // "Failed: SetFilePointer(handle: " handle ", pos: " pos "; Error: " error text "\r\n".
  [[nodiscard]] bool SetPos(int pos);
  // The same, throwing ErrorX "Cannot set file pointer; Error: %1".
  void SetPosX(int pos);
  // The current byte position; -1 when the query fails or the position does not fit in an int
  // (beyond 2 GiB).
  int GetPos();

  // Reads up to n bytes: the number read (fewer at the end of the file), 0 when the read fails
  // (then the last error tells it from the end of the file) or n < 0. Logs nothing.
  [[nodiscard]] int Read(void* buf, int n);
  // True only when all n bytes were read.
  [[nodiscard]] bool SurelyRead(void* buf, int n);
  // Reads up to n bytes and returns the number read (a short read at the end of the file is no
  // error); throws ErrorX "Cannot read %1 from file; Error: %2" (%1 the count, as "10 Bytes")
  // when reading fails.
  int ReadX(void* buf, int n);
  // True only when all n bytes were written. Logs nothing.
  [[nodiscard]] bool Write(void const* buf, int n);
  // Throws ErrorX "Cannot write %1 to file; Error: %2" when writing fails, "Cannot write %1 to
  // file." when fewer bytes were written.
  void WriteX(void const* buf, int n);

  // Flushes the file's data to the disk. false and the log line
  // "Failed: FlushFileBuffers(); Error: " error text "\r\n" on failure, also when no file is open.
  [[nodiscard]] bool Sync();
  // Flushes when a file is open (nothing when closed); throws ErrorX
  // "Cannot flush file to disk; Error: %1".
  void SyncX();

  // Closes an open handle.
  void Close();
  // Hands the handle to the caller (who closes it with win32::CloseHandle); the WinFile is then
  // closed and its destructor closes nothing.
  win32::HANDLE Detach();
  bool IsOpen() const { return handle != win32::INVALID_HANDLE_VALUE; }

  // The open handle, win32::INVALID_HANDLE_VALUE when closed.
  win32::HANDLE handle;
};

// The IOBitStream over a WinFile it owns. Files must stay below 256 MiB (2^31 bits, the reach of
// the stream's int bit positions): reading a larger file or writing past that size throws ErrorX.
// The destructor writes nothing still in the buffer: call Sync first (and end on a byte
// boundary: only whole bytes reach the file).
class ORV_API StdIOBitStream : public IOBitStream {
 public:
  // The largest file the stream handles, in bytes.
  static constexpr int kMaxFileBytes = INT_MAX / 8;

  // IOBitStream(bytes) with a new, closed WinFile.
  explicit StdIOBitStream(int bytes = kDefaultBytes);
  ~StdIOBitStream() override;

  // file->OpenReadX(name), then a reset to ReadMode (what was buffered for another file is
  // dropped). Throws the ErrorX of the open, or ErrorX
  // "File too large for a bit stream: %1 bytes (at most 268435455)".
  void OpenRead(char const* name);
  // As file->OpenWriteX(name) (created or truncated; the same error), but also readable, so a
  // reset to ReadMode reads back what was written; then a reset to WriteMode.
  void OpenWrite(char const* name);

  // The IOBitStream reset; leaving WriteMode first writes the whole bytes still buffered to the
  // file, so nothing written is lost or read back from the buffer. In ReadMode the buffer is
  // emptied and the readable length becomes the file size in bits (ErrorX above for a file of
  // 256 MiB or more); in ReadMode and WriteMode the file pointer goes back to byte 0.
  void Reset(OpenMode mode) override;
  // Writes the whole bytes written so far to the file, then flushes the file to the disk
  // (SyncX: a failed flush throws).
  void Sync() override;
  // Overwrites the 32 stream bits at bitPos: in the buffer, in the file (bitPos a multiple of 8,
  // else BitStreamX "Internal error: Stream position (%1) not byte-aligned."), or both when the
  // bits straddle the buffer's start. BitStreamX "Internal error: Stream position (%1) outside
  // legal range (0..%2)" (%1 = bitPos + 32, %2 = buffer start + capacity in bits) when bitPos
  // < 0 or the bits end beyond the buffer. The file position is kept.
  void Replace32(int bitPos, unsigned value) override;
  // ReadX(buf, n) on the file.
  int Read(int n, void* buf) override;
  // WriteX(buf, n) on the file; returns n. ErrorX "File too large for a bit stream: %1 bytes (at
  // most 268435455)" when the file would grow beyond kMaxFileBytes.
  int Write(int n, void const* buf) override;

  WinFile* file;

 private:
  void ResetStream(OpenMode mode, bool flushPending);
};

}  // namespace orv

#endif  // ORV_CORE_WINFILE_H
