// The library's exception, the process-wide error prefix and the log.
//
// Every failure of the library is an ErrorX (or MemErrorX) thrown by value. Its constructor puts
// the error prefix in front of the message and copies the message to the log when a log client
// is registered.
//
//   orv::TempErrorPrefix scope("Reading mesh.obj: ");
//   throw orv::ErrorX("bad face index");          // message "Reading mesh.obj: bad face index"
//
//   if (orv::LogEnabledQ()) {                      // the writers' pattern
//     orv::cstring& entry = orv::lock_log();
//     entry << "loaded " << n << " faces\r\n";
//     orv::unlock_log(entry);                      // delivers to every client, frees the entry
//   }
#ifndef ORV_CORE_ERRORX_H
#define ORV_CORE_ERRORX_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/platform/win32_base.h>

#include <cstdint>

namespace orv {

namespace detail {
struct SharedText;
}

// The library's exception: one message, no base, no virtual functions; thrown and caught by
// value. An empty message reads "Unknown Error" wherever it is printed.
class ORV_API ErrorX {
 public:
  // Empty message; nothing is logged.
  ErrorX();
  // message = error prefix + text (the text alone when the prefix is empty); when the message is
  // not empty and a log client is registered, logs it followed by "\r\n". An allocation failure
  // while building the error throws MemErrorX instead.
  ErrorX(cstring const& text);  // NOLINT: implicit, so that `throw ErrorX("...")` reads well
  ErrorX(ErrorX const&) = default;
  ErrorX& operator=(ErrorX const&) = default;
  ~ErrorX();

  // The same steps as the constructor on an existing object: replaces the message, prepends the
  // prefix, logs.
  void Set(cstring const& text);

  cstring message;

 private:
  // message = prefix + message when the prefix is not empty.
  void PrependPrefix();
  friend class MemErrorX;
};

// Appends the message, or "Unknown Error" when it is empty.
ORV_API cstring& operator<<(cstring& s, ErrorX const& e);

// ErrorX plus the requested byte count; thrown by malloc_chk ("malloc failed") and realloc_chk
// ("realloc failed"). Catchable as MemErrorX and as ErrorX.
class ORV_API MemErrorX : public ErrorX {
 public:
  // Like ErrorX(text), with the size. When the heap is so exhausted that even the message cannot
  // be built, the error keeps the size, an empty message (printed "Unknown Error") and logs
  // nothing, instead of failing again.
  MemErrorX(cstring const& text, int size);
  MemErrorX(char const* text, int size);
  // Copies the message (sharing the string) and the size.
  MemErrorX(MemErrorX const& other) = default;
  MemErrorX& operator=(MemErrorX const&) = default;

  int size;
};

// The process-wide error prefix, one for all threads. Reads and writes are guarded by a lock
// under which nothing allocates or logs (the text is shared as an immutable block); readers get
// their own copy of the text.

// A copy of the current prefix (empty unless someone set one).
ORV_API cstring GetErrorPrefix();
// Replaces the prefix with a copy of p.
ORV_API void SetErrorPrefix(cstring const& p);
// Empties the prefix (a link of the core cleanup chain).
ORV_API void ClearErrorPrefix();

// Extends the prefix for the lifetime of the scope: prefix = old prefix + text; the destructor
// sets the old prefix back. Scopes on one thread must end in reverse order of creation; the
// prefix is process-wide, so scopes on different threads mix.
class ORV_API TempErrorPrefix {
 public:
  // Throws MemErrorX when the extended text cannot be built; the prefix is unchanged then.
  explicit TempErrorPrefix(cstring const& text);
  // Allocates nothing and cannot fail.
  ~TempErrorPrefix();
  TempErrorPrefix(TempErrorPrefix const&) = delete;
  TempErrorPrefix& operator=(TempErrorPrefix const&) = delete;

 private:
  detail::SharedText* m_saved;  // the prefix before this scope (null when it was empty)
};

// A log sink. Log receives each entry as composed by its writer (text and length; the text is
// not NUL-terminated by contract). Log runs under the log lock: it must not add or remove
// clients, and it may take only the briefly held locks of <orv/core/lockorder.h> (it may build
// errors, allocate, add warnings; it must not dispatch events, post delayed tasks or load
// modules). An entry written from inside Log on the same thread (for example by an ErrorX built
// there) is dropped, not delivered again. An exception thrown by Log reaches the writer; the
// lock is released and the entry freed.
class ORV_API ErrLogClient {
 public:
  virtual ~ErrLogClient();
  virtual void Log(char const* text, int length) = 0;
};

// Registers a client (a client already registered is not added twice). Clients receive entries
// in registration order.
ORV_API void AddErrLogClient(ErrLogClient* client);
// Unregisters a client, keeping the order of the others; a client not registered is ignored.
ORV_API void RemoveErrLogClient(ErrLogClient* client);

// A new, empty string on the heap on which the caller composes one log entry; it must be handed
// to unlock_log exactly once. Takes no lock. Throws MemErrorX when out of memory.
ORV_API cstring& lock_log();
// Under the log lock, hands the entry's characters and length to every registered client in
// registration order (nothing is added to the entry), then destroys and frees the string that
// lock_log made, also when a client throws.
ORV_API void unlock_log(cstring& entry);

class LogCategory;

// True when at least one log client is registered (takes no lock).
ORV_API bool LogEnabledQ();
// True when the category is enabled (takes no lock). A category that got no bit is never
// enabled.
ORV_API bool LogEnabledQ(LogCategory const& category);

// A named switch for optional output: one of 32 process-wide bits, enabled from the start.
// When all 32 bits are taken by live categories, the category gets bit 0 and is never enabled.
class ORV_API LogCategory {
 public:
  explicit LogCategory(char const* name);
  // Frees the bit for the next category.
  ~LogCategory();
  LogCategory(LogCategory const&) = delete;
  LogCategory& operator=(LogCategory const&) = delete;

  void Enable();
  void Disable();

  cstring const& GetName() const { return m_name; }
  // The category's bit in the process-wide masks (0 when none was free).
  uint32_t GetBit() const { return m_bit; }

 private:
  cstring m_name;
  uint32_t m_bit;
};

// The text for the calling thread's last error (win32::GetLastError): the text registered for
// that code with AddComErr (<orv/core/errcodes.h>) when there is one, else the system's text
// without its trailing line ends; empty when neither exists. The last error is left as it was.
ORV_API cstring errstr();

// Throws ErrorX with the text of errstr() when value is non-zero; does nothing for 0.
ORV_API void wincheck(int value);

// Keeps the calling thread's last error across code that may change it: saved on construction,
// restored on destruction.
class ORV_API SaveLastError {
 public:
  SaveLastError();
  ~SaveLastError();
  SaveLastError(SaveLastError const&) = delete;
  SaveLastError& operator=(SaveLastError const&) = delete;

  win32::DWORD value;
};

}  // namespace orv

#endif  // ORV_CORE_ERRORX_H
