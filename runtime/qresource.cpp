// Resource wrappers over the platform's resource calls, with their failure log lines.
#include <orv/runtime/qresource.h>

#include <orv/core/errorx.h>
#include <orv/core/manip.h>
#include <orv/core/pathutil.h>

#include <cstdint>

namespace orv {
namespace {

// A resource name or type as the log shows it: an integer identifier in decimal, else the text.
void AppendResourceName(cstring& out, char const* p) {
  if (win32::IS_INTRESOURCE(p)) {
    out << static_cast<int>(reinterpret_cast<uintptr_t>(p));
  } else {
    out << p;
  }
}

// The module's file name without directory and extension ("" for a handle of no module).
cstring ModuleBaseName(win32::HMODULE module) {
  win32::DWORD const saved = win32::GetLastError();
  cstring path = GetModuleFileNameA(module);
  win32::SetLastError(saved);
  return cstring(GetFileName(path));
}

}  // namespace

bool QResourceInfo::Find(win32::HINSTANCE m, char const* name, char const* type) {
  module = m;
  hrsrc = win32::FindResourceA(m, name, type);
  if (hrsrc == nullptr && LogEnabledQ()) {
    cstring error = errstr();
    cstring& entry = lock_log();
    entry << "Failed: FindResource(module: " << ModuleBaseName(m) << ", name: ";
    AppendResourceName(entry, name);
    entry << ", type: ";
    AppendResourceName(entry, type);
    entry << "); Error: " << error << "\r\n";
    unlock_log(entry);
  }
  return hrsrc != nullptr;
}

QResource::~QResource() {
  if (handle != nullptr) win32::FreeResource(handle);
}

QResource& QResource::operator=(QResource&& other) noexcept {
  if (this != &other) {
    if (handle != nullptr) win32::FreeResource(handle);
    handle = other.handle;
    other.handle = nullptr;
  }
  return *this;
}

bool QResource::Load(win32::HMODULE module, win32::HRSRC info) {
  if (handle != nullptr) {
    win32::FreeResource(handle);
    handle = nullptr;
  }
  if (info == nullptr) return false;
  handle = win32::LoadResource(module, info);
  if (handle == nullptr && LogEnabledQ()) {
    cstring error = errstr();
    cstring& entry = lock_log();
    entry << "Failed: LoadResource(module: " << ModuleBaseName(module)
          << ", info: " << PrintPtr(info) << "); Error: " << error << "\r\n";
    unlock_log(entry);
  }
  return handle != nullptr;
}

cstring TextResourceToString(win32::HINSTANCE module, char const* name) {
  QResourceInfo info;
  if (!info.Find(module, name, "text")) return cstring();
  QResource res;
  if (!res.Load(module, info.hrsrc)) return cstring();
  auto const* bytes = static_cast<char const*>(win32::LockResource(res.handle));
  win32::DWORD size = win32::SizeofResource(module, info.hrsrc);
  // A resource longer than a string can be is one that cannot be loaded: empty, never cut short.
  if (bytes == nullptr || size == 0 || size > 0x7FFFFFFFu) return cstring();
  return cstring(bytes, static_cast<int>(size));
}

cstring TextResourceToString(win32::HINSTANCE module, int id) {
  return TextResourceToString(module,
                              win32::MAKEINTRESOURCEA(static_cast<win32::WORD>(id & 0xFFFF)));
}

}  // namespace orv
