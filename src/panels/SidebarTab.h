#pragma once

// The sidebar's two tabs, in the order of its tab control (the value is the index of the tab's
// segment).
enum class SidebarTab { outline = 0, files = 1 };
