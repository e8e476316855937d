// Resource wrappers: find a module resource, load it, and read a resource of type "text" into a
// string. Failures are logged, never thrown.
//
// On Linux the resources are those a module embeds with the CMake function orv_add_resources
// (see <orv/platform/win32_resource.h>); the null module is the executable.
//
//   orv::cstring help = orv::TextResourceToString(nullptr, "help");   // embedded zero bytes kept
//
//   orv::QResourceInfo info;
//   if (info.Find(module, "logo", "png")) {
//     orv::QResource res;
//     if (res.Load(module, info.hrsrc)) use(win32::LockResource(res.handle));
//   }
#ifndef ORV_RUNTIME_QRESOURCE_H
#define ORV_RUNTIME_QRESOURCE_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/platform/win32_resource.h>

namespace orv {

// The location of one resource in a module.
class ORV_API QResourceInfo {
 public:
  QResourceInfo() noexcept : hrsrc(nullptr), module(nullptr) {}

  // Stores the module and looks the resource up (FindResourceA; name and type are texts or
  // integer identifiers, MAKEINTRESOURCEA). On failure hrsrc is null and, when logging is on,
  // the log gets "Failed: FindResource(module: " + the module's base name (file name without
  // directory and extension) + ", name: " + name + ", type: " + type + "); Error: " + errstr +
  // "\r\n", integer identifiers written in decimal. True when found.
  bool Find(win32::HINSTANCE module, char const* name, char const* type);

  win32::HRSRC hrsrc;
  win32::HMODULE module;
};

// A loaded resource; FreeResource when it goes. Movable, not copyable.
class ORV_API QResource {
 public:
  QResource() noexcept : handle(nullptr) {}
  ~QResource();
  QResource(QResource&& other) noexcept : handle(other.handle) { other.handle = nullptr; }
  QResource& operator=(QResource&& other) noexcept;
  QResource(QResource const&) = delete;
  QResource& operator=(QResource const&) = delete;

  // Frees a held resource, then LoadResource. A null info gives a null handle without a call.
  // On failure, when logging is on, the log gets "Failed: LoadResource(module: " + the module's
  // base name + ", info: " + info as PrintPtr ("0x" and 16 hexadecimal digits) + "); Error: " +
  // errstr + "\r\n". True when loaded.
  bool Load(win32::HMODULE module, win32::HRSRC info);

  win32::HGLOBAL handle;
};

// The bytes of the module's resource of type "text" with that name, as a string of
// SizeofResource bytes (embedded zero bytes kept); empty when it is missing (logged as by
// QResourceInfo::Find) or cannot be loaded (logged as by QResource::Load).
ORV_API cstring TextResourceToString(win32::HINSTANCE module, char const* name);
// The same with the id as integer identifier (its low 16 bits).
ORV_API cstring TextResourceToString(win32::HINSTANCE module, int id);

}  // namespace orv

#endif  // ORV_RUNTIME_QRESOURCE_H
