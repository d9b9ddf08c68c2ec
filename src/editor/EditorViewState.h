#pragma once

#include <QString>

#include <optional>

#include "panels/SidebarTab.h"
#include "text/TextRange.h"

enum class EditorViewMode;

// How a window shows its document, beyond the text: what a session keeps of each tab, and what
// the user chose last for new documents.
struct EditorViewChoices {
    double fontSize = 14.0; // the zoom
    bool wordWrap = true;
    int viewMode = 0; // an EditorViewMode
    bool sidebarVisible = false;
    bool operator==(const EditorViewChoices &) const = default;
};

struct EditorViewState {
    EditorViewChoices choices;
    SidebarTab sidebarTab = SidebarTab::outline;
    QString sidebarFolder;     // the folder the sidebar's Files tab lists; empty for none
    TextRange selection;       // in the document's text
    qsizetype topPosition = 0; // the text at the top of the view
    bool operator==(const EditorViewState &) const = default;
};
