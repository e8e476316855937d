#include <orv/core/errorx.h>

#include <orv/core/charset.h>
#include <orv/core/errcodes.h>
#include <orv/platform/win32_base.h>
#include <orv/platform/win32_sync.h>

#include <atomic>
#include <utility>

#include "sharedtext.h"

namespace orv {

namespace {

// The process-wide prefix: an immutable shared text (null when empty). The lock is held only to
// read or swap the pointer and its count; texts are built before it is taken and copied and freed
// after it is left, so nothing under it allocates, logs or calls out.
struct PrefixState {
  win32::CriticalSection cs;
  detail::SharedText* prefix = nullptr;
  ~PrefixState();
};

// Set once the prefix is destroyed at unload; errors built after that see no prefix.
std::atomic<bool> g_prefixGone{false};

PrefixState::~PrefixState() {
  g_prefixGone.store(true);
  detail::SharedText::Release(prefix);
}

PrefixState* Prefix() {
  if (g_prefixGone.load(std::memory_order_acquire)) return nullptr;
  static PrefixState state;
  return &state;
}

// A reference to the current prefix (empty when there is none).
detail::SharedTextRef CurrentPrefix() {
  PrefixState* st = Prefix();
  if (st == nullptr) return detail::SharedTextRef();
  win32::CriticalSectionLock lock(st->cs.Get());
  detail::SharedText::Ref(st->prefix);
  return detail::SharedTextRef(st->prefix);
}

// Installs text (a reference the caller gives up) as the prefix; returns the old one, to be
// released after the lock is left.
detail::SharedTextRef SwapPrefix(PrefixState* st, detail::SharedText* text) {
  win32::CriticalSectionLock lock(st->cs.Get());
  detail::SharedText* old = st->prefix;
  st->prefix = text;
  return detail::SharedTextRef(old);
}

// Depth of MemErrorX construction on this thread. A heap too exhausted to build the message of
// one MemErrorX would fail again inside it, and again, without end; the nested one is built
// without allocating anything instead.
thread_local int t_memErrorDepth = 0;

struct MemErrorScope {
  MemErrorScope() { ++t_memErrorDepth; }
  ~MemErrorScope() { --t_memErrorDepth; }
  MemErrorScope(MemErrorScope const&) = delete;
  MemErrorScope& operator=(MemErrorScope const&) = delete;
};

// One log entry: the message as a NUL-terminated text, followed by "\r\n". The whole entry is
// composed before lock_log, so a failure while composing leaves nothing behind.
void LogMessage(cstring const& message) {
  if (message.IsEmpty() || !LogEnabledQ()) return;
  cstring line{strptr(message.GetChars()), strptr("\r\n", 2)};
  cstring& entry = lock_log();
  entry = std::move(line);
  unlock_log(entry);
}

// Frees a FormatMessageA buffer on every path.
struct LocalBuffer {
  char* p = nullptr;
  ~LocalBuffer() { win32::LocalFree(reinterpret_cast<win32::HLOCAL>(p)); }
};

}  // namespace

// ---- ErrorX ----

ErrorX::ErrorX() = default;

ErrorX::ErrorX(cstring const& text) : message(text) {
  PrependPrefix();
  LogMessage(message);
}

ErrorX::~ErrorX() = default;

void ErrorX::Set(cstring const& text) {
  message = text;
  PrependPrefix();
  LogMessage(message);
}

void ErrorX::PrependPrefix() {
  detail::SharedTextRef prefix = CurrentPrefix();
  if (prefix.Get() != nullptr) message = cstring(prefix.Text(), strptr(message));
}

cstring& operator<<(cstring& s, ErrorX const& e) {
  if (e.message.IsEmpty()) return s << "Unknown Error";
  return s << e.message;
}

// ---- MemErrorX ----

MemErrorX::MemErrorX(cstring const& text, int n) : ErrorX(), size(n) {
  if (t_memErrorDepth > 0) return;
  MemErrorScope scope;
  // When building the message or its log entry runs out of memory too, keep what was built: the
  // size is what matters to the catcher.
  try {
    message = text;
    PrependPrefix();
  } catch (MemErrorX const&) {
  }
  try {
    LogMessage(message);
  } catch (MemErrorX const&) {
  }
}

MemErrorX::MemErrorX(char const* text, int n) : ErrorX(), size(n) {
  if (t_memErrorDepth > 0) return;
  MemErrorScope scope;
  try {
    message = cstring(text);
    PrependPrefix();
  } catch (MemErrorX const&) {
  }
  try {
    LogMessage(message);
  } catch (MemErrorX const&) {
  }
}

// ---- the error prefix ----

cstring GetErrorPrefix() { return cstring(CurrentPrefix().Text()); }

void SetErrorPrefix(cstring const& p) {
  detail::SharedTextRef text(detail::SharedText::Make(strptr(p)));
  PrefixState* st = Prefix();
  if (st == nullptr) return;
  detail::SharedTextRef old = SwapPrefix(st, text.Detach());
}

void ClearErrorPrefix() {
  PrefixState* st = Prefix();
  if (st == nullptr) return;
  detail::SharedTextRef old = SwapPrefix(st, nullptr);
}

TempErrorPrefix::TempErrorPrefix(cstring const& text) : m_saved(nullptr) {
  PrefixState* st = Prefix();
  if (st == nullptr) return;
  // The extended text is built outside the lock; when another thread changed the prefix
  // meanwhile, it is built again from the new one, so the extension never loses a change.
  for (;;) {
    detail::SharedTextRef old = CurrentPrefix();
    detail::SharedTextRef extended(detail::SharedText::Make(old.Text(), strptr(text)));
    win32::CriticalSectionLock lock(st->cs.Get());
    if (st->prefix != old.Get()) continue;
    st->prefix = extended.Detach();
    m_saved = old.Get();  // the prefix's own reference to the old text passes to this scope
    return;
  }
}

TempErrorPrefix::~TempErrorPrefix() {
  PrefixState* st = Prefix();
  if (st == nullptr) {
    detail::SharedText::Release(m_saved);
    return;
  }
  // Frees nothing under the lock and cannot fail: the saved text becomes the prefix as it is.
  detail::SharedTextRef current = SwapPrefix(st, m_saved);
  m_saved = nullptr;
}

// ---- system error texts ----

cstring errstr() {
  SaveLastError keep;  // also when building the text throws
  win32::DWORD const err = keep.value;
  // A text registered for the code (AddComErr) comes before the system's.
  cstring result = LookupComErr(static_cast<int>(err));
  if (!result.IsEmpty()) return result;
  {
    LocalBuffer buf;
    win32::DWORD const n = win32::FormatMessageA(
        win32::FORMAT_MESSAGE_ALLOCATE_BUFFER | win32::FORMAT_MESSAGE_FROM_SYSTEM, nullptr, err,
        win32::MAKELANGID(win32::LANG_NEUTRAL, win32::SUBLANG_DEFAULT),
        reinterpret_cast<win32::LPSTR>(&buf.p), 0, nullptr);
    if (n > 0 && buf.p != nullptr) {
      int len = int(n);
      while (len > 0 && NewLineCharQ(buf.p[len - 1])) --len;
      result = cstring(buf.p, len);
    }
  }
  return result;
}

void wincheck(int value) {
  if (value != 0) throw ErrorX(errstr());
}

SaveLastError::SaveLastError() : value(win32::GetLastError()) {}

SaveLastError::~SaveLastError() { win32::SetLastError(value); }

}  // namespace orv
