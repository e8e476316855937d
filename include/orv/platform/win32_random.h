// The system's random bytes, for names and keys that must not be guessed.
//
//   unsigned char key[16];
//   if (win32::BCryptGenRandom(nullptr, key, sizeof key, win32::BCRYPT_USE_SYSTEM_PREFERRED_RNG))
//     ...  // a non-zero status: no bytes
#ifndef ORV_PLATFORM_WIN32_RANDOM_H
#define ORV_PLATFORM_WIN32_RANDOM_H

#include <orv/platform/win32_base.h>

namespace win32 {

using NTSTATUS = LONG;
inline constexpr ULONG BCRYPT_USE_SYSTEM_PREFERRED_RNG = 0x2;
inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001u);

// Fills buf with n bytes from the kernel's random source (getrandom). algorithm must be null and
// flags BCRYPT_USE_SYSTEM_PREFERRED_RNG (STATUS_INVALID_PARAMETER otherwise); STATUS_SUCCESS, or
// STATUS_UNSUCCESSFUL when the source fails.
ORV_API NTSTATUS BCryptGenRandom(void* algorithm, BYTE* buf, ULONG n, ULONG flags);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_RANDOM_H
