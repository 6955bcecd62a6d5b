#pragma once

namespace korvani::updater {

// The release feed's key for this build: operating system and processor joined by a
// hyphen, e.g. "linux-x86_64" or "windows-x86_64".
#if defined(_WIN32)
#define KORVANI_UPDATE_OS "windows"
#elif defined(__APPLE__)
#define KORVANI_UPDATE_OS "darwin"
#elif defined(__linux__)
#define KORVANI_UPDATE_OS "linux"
#else
#error "no release feed platform key for this operating system"
#endif

#if defined(__x86_64__) || defined(_M_X64)
#define KORVANI_UPDATE_ARCH "x86_64"
#elif defined(__aarch64__) || defined(_M_ARM64)
#define KORVANI_UPDATE_ARCH "aarch64"
#elif defined(__i386__) || defined(_M_IX86)
#define KORVANI_UPDATE_ARCH "i686"
#elif defined(__arm__) || defined(_M_ARM)
#define KORVANI_UPDATE_ARCH "armv7"
#else
#error "no release feed platform key for this processor"
#endif

inline constexpr const char* kPlatformKey = KORVANI_UPDATE_OS "-" KORVANI_UPDATE_ARCH;

#undef KORVANI_UPDATE_OS
#undef KORVANI_UPDATE_ARCH

}  // namespace korvani::updater
