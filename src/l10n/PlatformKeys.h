#pragma once

#include <QtGlobal>

// The keys of the texts that name the system's own things: on macOS the table's own rows (the
// Finder, the About text for macOS); elsewhere rows that name this system's file manager and
// leave the other system out.
namespace PlatformKeys {

// Which words the table speaks: the Mac's ("Ablage", "Sichern") or the Linux desktops'
// (desktopStringRows), which replace the first on every other system.
enum class Words { macOS, desktop };

#ifdef Q_OS_MACOS
inline constexpr Words thisSystemsWords = Words::macOS;
inline constexpr const char *revealInFileManager = "reveal_finder";
inline constexpr const char *aboutBody = "about_body";
#else
inline constexpr Words thisSystemsWords = Words::desktop;
inline constexpr const char *revealInFileManager = "reveal_file_manager";
inline constexpr const char *aboutBody = "about_body_desktop";
#endif
} // namespace PlatformKeys
