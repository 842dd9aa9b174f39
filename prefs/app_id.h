#pragma once

// The application's id: the name of its desktop entry (share/applications/<id>.desktop),
// its icon in the icon theme, its AppStream component and its session-bus name.
inline constexpr const char* kMuraAppId = "io.github.mura_viewer.Mura";
inline constexpr const char* kMuraDesktopFile = "io.github.mura_viewer.Mura.desktop";
