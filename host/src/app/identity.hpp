#pragma once

#include "app/build_settings.hpp"

// Who the program is: these name its folders and its window.
namespace korvani::app {
inline constexpr const char* kIdentifier = "com.korvani.desktop";
inline constexpr const char* kProductName = "Korvani Trade";
inline constexpr const char* kVersion = build::kVersion;
inline constexpr const char* kDescription = "Korvani Trade — offline-first trade management desktop app";
inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Korvani Trade System";
inline constexpr int kWindowWidth = 1440;
inline constexpr int kWindowHeight = 900;
}  // namespace korvani::app
