#pragma once

// What a window shows: the source, the source beside the preview, or the preview alone. The
// values are also the segments of the toolbar's mode control.
enum class EditorViewMode { edit = 0, split = 1, preview = 2 };
