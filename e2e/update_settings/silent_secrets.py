"""A Secret Service that never answers: owns org.freedesktop.secrets on the session bus and keeps every call.

Prints "ready" once the name is owned; runs until killed.
"""
import sys

from gi.repository import Gio, GLib

SERVICE = """<node><interface name="org.freedesktop.Secret.Service">
  <method name="OpenSession"><arg direction="in" type="s"/><arg direction="in" type="v"/>
    <arg direction="out" type="v"/><arg direction="out" type="o"/></method>
  <method name="SearchItems"><arg direction="in" type="a{ss}"/>
    <arg direction="out" type="ao"/><arg direction="out" type="ao"/></method>
  <method name="ReadAlias"><arg direction="in" type="s"/><arg direction="out" type="o"/></method>
  <method name="Unlock"><arg direction="in" type="ao"/>
    <arg direction="out" type="ao"/><arg direction="out" type="o"/></method>
  <method name="CreateCollection"><arg direction="in" type="a{sv}"/><arg direction="in" type="s"/>
    <arg direction="out" type="o"/><arg direction="out" type="o"/></method>
</interface></node>"""

kept = []


def on_call(connection, sender, path, interface, method, params, invocation):
    kept.append(invocation)  # never returned: the caller waits for its own time limit


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(SERVICE)
    connection.register_object("/org/freedesktop/secrets", info.interfaces[0], on_call, None, None)


def main():
    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.secrets", Gio.BusNameOwnerFlags.NONE, on_bus,
                     lambda *a: print("ready", flush=True), lambda *a: sys.exit(1))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
