"""The window's accessibility tree as a screen reader reads it: over AT-SPI on the session's
accessibility bus (python3-gi with gir1.2-atspi-2.0), from outside the page."""

import os
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402


def use_session_accessibility_bus():
    """The accessibility bus of this D-Bus session, for this process and for the window started
    with the environment it gives back. Found otherwise, through the X display's property, it can be
    another session's that shares the display."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                          GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000)
    os.environ["AT_SPI_BUS_ADDRESS"] = reply.unpack()[0]
    return os.environ["AT_SPI_BUS_ADDRESS"]


def _find(node, role, name, depth=0):
    if node is None or depth > 60:
        return None
    try:
        if node.get_role() == role and node.get_name() == name:
            return node
        for index in range(node.get_child_count()):
            found = _find(node.get_child_at_index(index), role, name, depth + 1)
            if found is not None:
                return found
    except GLib.Error:
        return None
    return None


def list_items_of(name, timeout=20):
    """The place each drawn row of the list called `name` gives (its position and the set's size,
    as strings), in the order the tree holds them; waits for the list to appear."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            found = _find(desktop.get_child_at_index(index), Atspi.Role.LIST, name)
            if found is None:
                continue
            items = []
            for child in range(found.get_child_count()):
                item = found.get_child_at_index(child)
                if item.get_role() == Atspi.Role.LIST_ITEM:
                    attributes = item.get_attributes() or {}
                    items.append((attributes.get("posinset"), attributes.get("setsize")))
            if items:
                return items
        time.sleep(0.5)
    return []
