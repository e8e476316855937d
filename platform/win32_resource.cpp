#include <orv/platform/win32_resource.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace win32 {
namespace {

struct Table {
  HINSTANCE module;
  const StringResource* entries;
  int count;
};

// Registered tables, one per module handle. Few modules register, so a list does.
struct Registry {
  std::mutex lock;
  std::vector<Table> tables;
};

Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

BOOL RegisterStringTable(HINSTANCE module, const StringResource* entries, int count) {
  if (count < 0 || (count > 0 && entries == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  for (Table& t : reg.tables) {
    if (t.module == module) {
      t.entries = entries;
      t.count = count;
      return 1;
    }
  }
  reg.tables.push_back(Table{module, entries, count});
  return 1;
}

BOOL UnregisterStringTable(HINSTANCE module) {
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  for (size_t i = 0; i < reg.tables.size(); ++i) {
    if (reg.tables[i].module == module) {
      reg.tables.erase(reg.tables.begin() + static_cast<std::ptrdiff_t>(i));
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
  buffer[0] = '\0';
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  for (const Table& t : reg.tables) {
    if (t.module != module) continue;
    for (int i = 0; i < t.count; ++i) {
      const StringResource& e = t.entries[i];
      if (e.id != id || e.text == nullptr || e.text[0] == '\0') continue;
      size_t len = std::strlen(e.text);
      size_t room = static_cast<size_t>(bufferMax) - 1;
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

}  // namespace win32
