// The per-thread warning text.
#include <orv/core/warnings.h>

#include <orv/core/errorx.h>

#include <utility>

#include "warnings_kind.h"

namespace orv {

namespace detail {

ThreadLocal<cstring>& WarningKind() {
  static ThreadLocal<cstring> kind;
  return kind;
}

}  // namespace detail

cstring& GetWarningLog() { return detail::WarningKind().Get(); }

void AddWarning(strptr text, bool withPrefix) {
  if (text.IsEmpty()) return;
  cstring& log = GetWarningLog();
  int const n = log.GetLength();
  cstring own;  // a text taken from the log itself must survive the log growing
  if (text.chars >= log.GetChars() && text.chars < log.GetChars() + n) {
    own = cstring(text);
    text = own;
  }
  if (n > 0) {
    char const last = log.GetAt(n - 1);
    if (last != '\r' && last != '\n') log.Add("\r\n", 2);
  }
  if (withPrefix) log.Add(strptr(GetErrorPrefix()));
  log.Add(text);
}

cstring DetachWarningLog() {
  cstring* log = detail::WarningKind().Peek();
  if (log == nullptr) return cstring();
  return std::move(*log);
}

}  // namespace orv
