#pragma once

// Work that must happen before the QApplication object exists: the preview's URL scheme is
// registered, the web engine's process flags are set, and the settings identity is fixed.
// main() and the test main both call it, so tests run the same engine set-up as the program.
namespace AppEnvironment {
void prepareBeforeApplication();
// Called once the application object exists (organisation and application names, and the
// window icon unless the caller sets it later with setWindowIcon()).
void configureApplication(bool withWindowIcon = true);
// The program's icon for its windows: reading it loads the vector image support, which a start
// may leave until its first window has painted.
void setWindowIcon();
// What the web engine needs of OpenGL, made just before its module is first loaded: the context
// it reads its format from (it draws in software, so the context itself is never made). Made at
// start-up (the toolkit's way), it would load the OpenGL driver and its render threads into every
// start, preview or not.
void prepareOpenGLForWebEngine();
// The scheme the preview pages are served under (a custom scheme handler, no size limit).
inline constexpr const char *previewScheme = "brimvale-preview";
} // namespace AppEnvironment
