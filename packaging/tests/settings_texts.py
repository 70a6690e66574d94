#!/usr/bin/python3
"""Prints, one a line, the texts xscreensaver-settings shows (labels and
table cells), as its accessibility tree tells them: what a user reads in the
dialog. Waits up to 20 s for the dialog to appear on the accessibility bus
of DBUS_SESSION_BUS_ADDRESS; status 1 when it does not.

    settings_texts.py
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def texts_of(node, found):
    try:
        role = node.get_role_name()
        name = node.get_name()
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return
    if role in ("label", "table cell", "text") and name:
        found.append(" ".join(name.split()))
    for index in range(count):
        child = node.get_child_at_index(index)
        if child is not None:
            texts_of(child, found)


def main():
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(index)
            if application is not None and application.get_name() == "xscreensaver-settings":
                found = []
                texts_of(application, found)
                if found:
                    print("\n".join(found))
                    return 0
        time.sleep(0.2)
    print("settings_texts: no xscreensaver-settings on the accessibility bus within 20 s", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
