// Module resources: string tables and typed resources registered per module handle.
#include <orv/platform/win32_module.h>
#include <orv/platform/win32_resource.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace win32 {
namespace {

// Only the pointer is kept, so the module's array must stay valid until it is unregistered or
// replaced.
struct StringTable {
  HINSTANCE module;
  const StringResource* entries;
  int count;
};

// One registered typed resource. Handles given out for it are its serial number, never reused,
// so a handle kept past its module's unloading fails instead of reaching another resource.
struct Record {
  uintptr_t serial;
  ResourceEntry entry;
};

struct ResourceTable {
  HMODULE module;
  // The entries are copied, but the data and name pointers within them still lead into the
  // module's memory.
  std::vector<Record> records;
};

// Registered tables. Few modules register, so lists do. The registry is never destroyed: a
// module's static registrar may run its removal after the library's own statics are gone.
struct Registry {
  std::mutex lock;
  std::vector<StringTable> strings;
  std::vector<ResourceTable> resources;
  // Starting above zero keeps every handle non-null, as null reports failure.
  uintptr_t nextSerial = 0x10000;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The null handle names the executable, whichever way it is spelled.
HMODULE Normalize(HMODULE module) {
  if (module != nullptr) return module;
  // The lookup may change the last error; restoring it keeps Normalize from disturbing what the
  // caller sees.
  DWORD saved = GetLastError();
  HMODULE exe = nullptr;
  if (!GetModuleHandleExA(0, nullptr, &exe)) exe = nullptr;
  SetLastError(saved);
  return exe;
}

// A resource name or type: an integer identifier or a text.
struct Key {
  bool isId;
  WORD id;
  LPCSTR text;
};

// Folds ASCII letters only. Equal bytes that are zero mean both texts ended together.
bool AsciiEqualNoCase(LPCSTR a, LPCSTR b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// "#123" is the identifier 123, as Win32 reads it; other texts stay texts.
Key KeyOf(LPCSTR p) {
  // This test must come before p is read: an integer identifier travels in the pointer itself and
  // is no address.
  if (IS_INTRESOURCE(p)) return Key{true, static_cast<WORD>(reinterpret_cast<uintptr_t>(p)), p};
  if (p[0] == '#' && p[1] != '\0') {
    unsigned value = 0;
    LPCSTR q = p + 1;
    // Stopping at 0x10000 keeps the sum from overflowing. "#123" becomes 123, while "#0", "#12a"
    // and "#70000" fail the test below and stay texts.
    for (; *q >= '0' && *q <= '9' && value < 0x10000; ++q) value = value * 10 + unsigned(*q - '0');
    if (*q == '\0' && value > 0 && value < 0x10000) return Key{true, static_cast<WORD>(value), p};
  }
  return Key{false, 0, p};
}

// In a table entry a text takes precedence over the number. It goes through KeyOf too, so an entry
// named "#5" is found by identifier 5.
Key EntryKey(WORD id, LPCSTR text) { return text ? KeyOf(text) : Key{true, id, nullptr}; }

bool Matches(Key const& a, Key const& b) {
  // An identifier never equals a text.
  if (a.isId != b.isId) return false;
  return a.isId ? a.id == b.id : AsciiEqualNoCase(a.text, b.text);
}

// Call with the lock held; the pointer is good only until reg.resources changes.
ResourceTable* FindTable(Registry& reg, HMODULE module) {
  for (ResourceTable& t : reg.resources) {
    if (t.module == module) return &t;
  }
  return nullptr;
}

// The live record of a handle, within one module's table or (module null) any table.
Record const* FindRecord(Registry& reg, uintptr_t serial, ResourceTable const* only) {
  for (ResourceTable const& t : reg.resources) {
    if (only && &t != only) continue;
    for (Record const& r : t.records) {
      if (r.serial == serial) return &r;
    }
  }
  return nullptr;
}

// What LockResource returns for an entry without data, since null would mean failure.
const BYTE kNoBytes[1] = {0};

}  // namespace

BOOL RegisterStringTable(HINSTANCE module, const StringResource* entries, int count) {
  if (count < 0 || (count > 0 && entries == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  module = Normalize(module);
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  // A module has at most one table, so registering again replaces the earlier one.
  for (StringTable& t : reg.strings) {
    if (t.module == module) {
      t.entries = entries;
      t.count = count;
      return 1;
    }
  }
  reg.strings.push_back(StringTable{module, entries, count});
  return 1;
}

BOOL UnregisterStringTable(HINSTANCE module) {
  module = Normalize(module);
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  for (size_t i = 0; i < reg.strings.size(); ++i) {
    if (reg.strings[i].module == module) {
      reg.strings.erase(reg.strings.begin() + static_cast<std::ptrdiff_t>(i));
      return 1;
    }
  }
  SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return 0;
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax < 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Cleared first, so every failure below leaves an empty string in the buffer.
  buffer[0] = '\0';
  module = Normalize(module);
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  for (const StringTable& t : reg.strings) {
    if (t.module != module) continue;
    for (int i = 0; i < t.count; ++i) {
      const StringResource& e = t.entries[i];
      // An empty string in the table counts as missing.
      if (e.id != id || e.text == nullptr || e.text[0] == '\0') continue;
      size_t len = std::strlen(e.text);
      size_t room = static_cast<size_t>(bufferMax) - 1;
      // Long texts are cut to fit: "Hello" with bufferMax 4 gives "Hel" and returns 3.
      size_t n = len < room ? len : room;
      std::memcpy(buffer, e.text, n);
      buffer[n] = '\0';
      return static_cast<int>(n);
    }
    break;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return 0;
}

BOOL RegisterResourceTable(HMODULE module, const ResourceEntry* entries, int count) {
  if (count < 0 || (count > 0 && entries == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // All entries are checked before the registry is touched, so a refused table leaves the earlier
  // one in place. Each entry needs a text or a non-zero number for both type and name, and may
  // have null data only with size 0.
  for (int i = 0; i < count; ++i) {
    ResourceEntry const& e = entries[i];
    if ((e.data == nullptr && e.size != 0) || (!e.typeName && e.typeId == 0) ||
        (!e.nameText && e.nameId == 0)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  module = Normalize(module);
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  ResourceTable* table = FindTable(reg, module);
  if (!table) {
    reg.resources.push_back(ResourceTable{module, {}});
    table = &reg.resources.back();
  }
  // Replacing a table gives its entries new serials, so handles from the old one stop working.
  table->records.clear();
  table->records.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    table->records.push_back(Record{reg.nextSerial, entries[i]});
    reg.nextSerial += 4;
  }
  return 1;
}

BOOL UnregisterResourceTable(HMODULE module) {
  module = Normalize(module);
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  for (size_t i = 0; i < reg.resources.size(); ++i) {
    if (reg.resources[i].module == module) {
      reg.resources.erase(reg.resources.begin() + static_cast<std::ptrdiff_t>(i));
      return 1;
    }
  }
  SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return 0;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (name == nullptr || type == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Both sides are turned into keys by the same rules, so "#7" and the integer 7 find the same
  // entry.
  Key const wantName = KeyOf(name), wantType = KeyOf(type);
  module = Normalize(module);
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  ResourceTable const* table = FindTable(reg, module);
  if (!table) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Remembers whether the type occurred at all, to tell a missing name from a missing type.
  bool typeSeen = false;
  for (Record const& r : table->records) {
    if (!Matches(EntryKey(r.entry.typeId, r.entry.typeName), wantType)) continue;
    typeSeen = true;
    if (Matches(EntryKey(r.entry.nameId, r.entry.nameText), wantName)) {
      return reinterpret_cast<HRSRC>(r.serial);
    }
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC info) {
  module = Normalize(module);
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  ResourceTable const* table = FindTable(reg, module);
  // The handle must belong to this very module; one found in another module's table is refused.
  if (!table || !FindRecord(reg, reinterpret_cast<uintptr_t>(info), table)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The loaded form needs nothing of its own: its handle is the resource's.
  return reinterpret_cast<HGLOBAL>(info);
}

LPVOID LockResource(HGLOBAL resource) {
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  // The call names no module, so all tables are searched. Once the table is unregistered the
  // serial is gone and the call fails.
  Record const* r = FindRecord(reg, reinterpret_cast<uintptr_t>(resource), nullptr);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Resources are read-only; the Win32 signature hands them out as plain pointers.
  return const_cast<BYTE*>(r->entry.data ? r->entry.data : kNoBytes);
}

DWORD SizeofResource(HMODULE module, HRSRC info) {
  module = Normalize(module);
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  ResourceTable const* table = FindTable(reg, module);
  Record const* r = table ? FindRecord(reg, reinterpret_cast<uintptr_t>(info), table) : nullptr;
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return r->entry.size;
}

// LoadResource allocates nothing, so there is nothing to free; zero is the Win32 result for
// success.
BOOL FreeResource(HGLOBAL) { return 0; }

ModuleResourceRegistrar::ModuleResourceRegistrar(const void* self, const ResourceEntry* entries,
                                                 int entryCount, const StringResource* strings,
                                                 int stringCount)
    : m_module(nullptr), m_entries(false), m_strings(false) {
  // self is an address inside the registering module, from which its handle is found. The flags
  // record what was really registered, and the caller's last error is restored.
  DWORD saved = GetLastError();
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         static_cast<LPCSTR>(self), &m_module)) {
    if (entryCount > 0) m_entries = RegisterResourceTable(m_module, entries, entryCount) != 0;
    if (stringCount > 0) m_strings = RegisterStringTable(m_module, strings, stringCount) != 0;
  }
  SetLastError(saved);
}

ModuleResourceRegistrar::~ModuleResourceRegistrar() {
  DWORD saved = GetLastError();
  // Removes only what the constructor registered; calling for a missing table would fail.
  if (m_entries) UnregisterResourceTable(m_module);
  if (m_strings) UnregisterStringTable(m_module);
  SetLastError(saved);
}

}  // namespace win32
