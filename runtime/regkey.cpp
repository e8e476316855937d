// RegKey and RegIter over the layer's registry calls.
//
// Reads are bounded by the byte count the registry returns: a string value need not end with a
// NUL (another writer may have stored "1234" in 4 bytes), so no text is ever read past it.
#include <orv/runtime/regkey.h>

#include <orv/core/tary.h>
#include <orv/core/textfuncs.h>
#include <orv/core/warnings.h>

#include <climits>
#include <cstring>

namespace {

using win32::DWORD;

bool IsText(DWORD type) { return type == win32::REG_SZ || type == win32::REG_EXPAND_SZ; }

// The characters of data[0, size) up to the first NUL.
orv::cstring TextOf(void const* data, DWORD size) {
  auto const* p = static_cast<char const*>(data);
  // The search is bounded by size, so "12" with its NUL in 3 bytes gives 2 characters, and "1234"
  // in 4 bytes without one gives all 4.
  void const* nul = std::memchr(p, 0, size);
  int const n = nul ? static_cast<int>(static_cast<char const*>(nul) - p) : static_cast<int>(size);
  return orv::cstring(p, n);
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// "%d" as sscanf reads it: blanks, an optional sign, decimal digits; trailing text ignored.
// False when no digit starts it or the number lies beyond int.
bool ParseInt(orv::cstring const& text, int& out) {
  char const* p = text.GetChars();
  while (IsCSpace(*p)) ++p;
  bool const negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // One more than INT_MAX is let through because the sign is applied only later: "-2147483648"
    // is a valid int. Stopping here also keeps a long run of digits from overflowing v.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  // Catches the positive 2147483648 that the loop let pass.
  if (v > INT_MAX || v < INT_MIN) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

// Only opens. If the key does not exist, the handle stays null, reads return false, and the first
// write creates the key through Ensure.
RegKey::RegKey(orv::cstring const& p, win32::HKEY par) : path(p), parent(par) { Open(p, par); }

RegKey::RegKey(char const* p, win32::HKEY par) : RegKey(orv::cstring(p ? p : ""), par) {}

RegKey::~RegKey() { Close(); }

// Path and parent are kept, so a later write can open or create the same key again. Closing twice
// is harmless because the handle is cleared.
void RegKey::Close() {
  if (key != nullptr) win32::RegCloseKey(key);
  key = nullptr;
}

void RegKey::Open(orv::cstring const& p, win32::HKEY par) {
  Close();
  path = p;
  parent = par;
  // An empty path is refused here because the registry call would otherwise answer with the parent
  // key itself.
  if (parent != nullptr && !path.IsEmpty() &&
      win32::RegOpenKeyA(parent, path.GetChars(), &key) != win32::ERROR_SUCCESS)
    key = nullptr;
}

// Opens a key below another RegKey. The parent key is created if it is not open yet, but this key
// is only opened, and is created on the first write.
void RegKey::Open(RegKey& par, orv::cstring const& p) {
  Close();
  path = p;
  if (par.key == nullptr && par.parent != nullptr && !par.path.IsEmpty() &&
      win32::RegCreateKeyA(par.parent, par.path.GetChars(), &par.key) != win32::ERROR_SUCCESS)
    par.key = nullptr;
  // This is the parent's own handle, not a duplicate: par must stay open for as long as this key
  // may still be created or deleted through it.
  parent = par.key;
  if (parent != nullptr && !path.IsEmpty() &&
      win32::RegOpenKeyA(parent, path.GetChars(), &key) != win32::ERROR_SUCCESS)
    key = nullptr;
}

bool RegKey::Ensure() {
  if (key == nullptr && parent != nullptr && !path.IsEmpty() &&
      win32::RegCreateKeyA(parent, path.GetChars(), &key) != win32::ERROR_SUCCESS)
    key = nullptr;
  return key != nullptr;
}

// Creates the key if needed. A failure of either step is reported as a warning that names path and
// value, and returned as false.
bool RegKey::SetValue(char const* name, DWORD type, void const* data, DWORD size) {
  if (Ensure() && win32::RegSetValueExA(key, name, 0, type, static_cast<win32::BYTE const*>(data),
                                        size) == win32::ERROR_SUCCESS)
    return true;
  orv::cstring text;
  text << "Set: Key " << path << "; Value " << (name ? name : "") << "; Failed";
  orv::AddWarning(text, true);
  return false;
}

bool RegKey::GetString(char const* name, orv::cstring& out) {
  if (key == nullptr) return false;
  DWORD type = 0;
  // A one-byte buffer is enough to learn the type and size, and already holds an empty string's
  // NUL. For "abc" with its NUL, this query returns ERROR_MORE_DATA with size 4, and the loop
  // below then reads the 4 bytes.
  win32::BYTE one[1] = {0};
  DWORD size = sizeof one;
  win32::LONG r = win32::RegQueryValueExA(key, name, nullptr, &type, one, &size);
  if (r == win32::ERROR_SUCCESS) {
    if (!IsText(type)) return false;
    out = TextOf(one, size);  // a one-byte string without its NUL keeps its byte
    return true;
  }
  if (r != win32::ERROR_MORE_DATA || !IsText(type)) return false;
  // The value may change between the queries: ask again while it keeps growing.
  for (int attempt = 0; attempt < 8; ++attempt) {
    orv::TAry<char> buf;
    buf.SetSize(static_cast<int>(size));
    // On input size is the buffer's capacity, on output the bytes stored or needed; after
    // ERROR_MORE_DATA the next round therefore allocates the larger size.
    r = win32::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<win32::BYTE*>(buf.data),
                                &size);
    if (r == win32::ERROR_SUCCESS) {
      if (!IsText(type)) return false;
      out = TextOf(buf.data, size);
      return true;
    }
    if (r != win32::ERROR_MORE_DATA) return false;
  }
  return false;
}

bool RegKey::SetString(char const* name, char const* value) {
  return SetString(name, orv::cstring(value ? value : ""));
}

bool RegKey::SetString(char const* name, orv::cstring const& value) {
  // The stored size includes the terminating NUL, so "abc" is written as 4 bytes.
  return SetValue(name, win32::REG_SZ, value.GetChars(), static_cast<DWORD>(value.GetLength()) + 1);
}

bool RegKey::SetString(char const* name, orv::strptr value) {
  return SetString(name, orv::cstring(value));
}

// Accepts a REG_DWORD or a number stored as text. The 4-byte buffer serves both: "123" with its
// NUL fits and is parsed directly, while "12345" does not fit and is read again by GetString.
bool RegKey::GetInt(char const* name, int& out) {
  if (key == nullptr) return false;
  DWORD type = 0;
  win32::BYTE buf[4] = {0, 0, 0, 0};
  DWORD size = sizeof buf;
  win32::LONG const r = win32::RegQueryValueExA(key, name, nullptr, &type, buf, &size);
  if (r == win32::ERROR_SUCCESS && type == win32::REG_DWORD && size == 4) {
    int32_t v;
    std::memcpy(&v, buf, 4);
    out = v;
    return true;
  }
  // A missing value ends here too, since type then keeps its initial 0, which is no text type.
  if (!IsText(type)) return false;
  orv::cstring text;
  if (r == win32::ERROR_SUCCESS) {
    text = TextOf(buf, size);
  } else if (r != win32::ERROR_MORE_DATA || !GetString(name, text)) {
    return false;
  }
  return ParseInt(text, out);
}

bool RegKey::SetInt(char const* name, int value) {
  int32_t const v = value;
  return SetValue(name, win32::REG_DWORD, &v, 4);
}

bool RegKey::GetBool(char const* name, bool& out) {
  int v = 0;
  // Numbers other than 0 and 1 count as failure and leave out untouched; the text "1" is accepted,
  // as GetInt parses it.
  if (!GetInt(name, v) || (v != 0 && v != 1)) return false;
  out = v != 0;
  return true;
}

bool RegKey::SetBool(char const* name, bool value) { return SetInt(name, value ? 1 : 0); }

bool RegKey::GetFloat(char const* name, float& out) {
  double v = 0;
  if (!GetDouble(name, v)) return false;
  out = static_cast<float>(v);
  return true;
}

// Floating-point values are kept as text, as SetFloat and SetDouble write them; a REG_DWORD is not
// converted and gives false.
bool RegKey::GetDouble(char const* name, double& out) {
  orv::cstring text;
  return GetString(name, text) && orv::ParseDouble(text.GetChars(), out);
}

bool RegKey::SetFloat(char const* name, float value) {
  orv::cstring text;
  text << value;
  return SetString(name, text);
}

bool RegKey::SetDouble(char const* name, double value) {
  orv::cstring text;
  text << value;
  return SetString(name, text);
}

// The handle is closed first, and stays closed even if the deletion fails. The call does not
// remove a key that still has subkeys on NT-based Windows.
bool RegKey::DeleteKey() {
  Close();
  if (path.IsEmpty() || parent == nullptr) return false;
  return win32::RegDeleteKeyA(parent, path.GetChars()) == win32::ERROR_SUCCESS;
}

bool RegKey::DeleteValue(char const* name) {
  return key != nullptr && win32::RegDeleteValueA(key, name) == win32::ERROR_SUCCESS;
}

RegIter::RegIter(win32::HKEY p) : parent(p) { Reset(p); }

void RegIter::Reset(win32::HKEY p) {
  parent = p;
  index = 0;
  Read();
}

// Positions are plain indexes, so deleting subkeys while iterating shifts the rest: after removing
// the first of A, B, C, the next step reads C.
void RegIter::operator++(int) {
  ++index;
  Read();
}

void RegIter::Read() {
  // Any failure ends the iteration, not just running out of subkeys.
  valid = parent != nullptr && win32::RegEnumKeyA(parent, static_cast<DWORD>(index), name,
                                                  sizeof name) == win32::ERROR_SUCCESS;
  if (!valid) name[0] = '\0';
}
