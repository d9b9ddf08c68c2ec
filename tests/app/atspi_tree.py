#!/usr/bin/python3
# Reads a running program through the accessibility bus, as a screen reader does, and prints
# one JSON object: for each text object that shows, its role, length, first characters, caret
# and the lines at a few offsets; for each control that shows in a tool bar or status bar, its
# role, name and states.  Usage: atspi_tree.py APPLICATION-NAME
import json
import sys

import pyatspi

CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "label", "menu button"}


def states_of(acc):
    return sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())


def walk(acc, ancestors, found):
    role = acc.getRoleName()
    states = states_of(acc)
    showing = "showing" in states
    try:
        text = acc.queryText()
    except NotImplementedError:
        text = None
    if text is not None and showing and role in ("text", "terminal", "document text", "entry", "paragraph"):
        count = text.characterCount
        lines = {}
        for offset in (0, 7, 40):
            if offset < count:
                lines[str(offset)] = list(text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START))
        found["texts"].append({
            "role": role, "count": count, "start": text.getText(0, min(count, 40)),
            "caret": text.caretOffset, "lines": lines, "states": states,
        })
    if showing and role in CONTROL_ROLES and ({"tool bar", "status bar"} & set(ancestors)):
        found["controls"].append({"role": role, "name": acc.name or "", "states": states,
                                  "in": [a for a in ancestors if a in ("tool bar", "status bar")][-1]})
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, ancestors + [role], found)


def main():
    name = sys.argv[1]
    found = {"apps": [], "texts": [], "controls": []}
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        found["apps"].append(app.name or "")
        if app.name == name:
            walk(app, [], found)
    print(json.dumps(found))


main()
