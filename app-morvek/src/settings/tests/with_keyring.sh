#!/bin/sh
# Runs a program inside a private D-Bus session whose Secret Service is a fresh, unlocked gnome-keyring.
# Exit status 77 (skipped) when gnome-keyring or dbus-run-session is not installed.
set -eu
command -v gnome-keyring-daemon >/dev/null 2>&1 || exit 77
command -v dbus-run-session >/dev/null 2>&1 || exit 77
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
status=0
dbus-run-session -- sh -c '
  printf "test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' keyring "$@" 2>"$tmp/stderr" || status=$?
grep -v "Failed to set fd limit" "$tmp/stderr" >&2 || true
exit $status
