#!/usr/bin/python3
"""Plays the desktop's settings portal on the session bus for the theme
tests: org.freedesktop.portal.Desktop with the Settings interface, whose
org.freedesktop.appearance color-scheme is the number given (1 dark,
2 light, 0 no preference). Runs until it is ended, with Debian's Python
(python3-gi)."""
import sys

from gi.repository import Gio, GLib

SCHEME = int(sys.argv[1])
XML = """<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <property name="version" type="u" access="read"/>
</interface></node>"""


def call(connection, sender, path, interface, method, args, invocation):
    namespace, key = args.unpack()
    if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        return
    value = GLib.Variant("u", SCHEME)
    # Read, the first version's method, wraps the value in one more variant.
    invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value) if method == "Read" else value,)))


def acquired(connection, name):
    connection.register_object("/org/freedesktop/portal/desktop", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0],
                               call, lambda *a: GLib.Variant("u", 2), None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, acquired, None,
                 lambda *a: sys.exit("the portal's name is taken"))
GLib.MainLoop().run()
