#!/bin/sh
# Runs a test binary inside a headless sway session of its own: a private D-Bus session bus,
# PipeWire, xdg-desktop-portal with its wlroots and GTK backends, grim for the pictures. Sway
# refuses to run as root, so under root the session runs as `nobody`, in a mount namespace with
# its own /tmp where one can be made (the wlroots backend writes one fixed file there).
# Exits 77 (skipped) where a package is missing. Usage: run_in_sway.sh TEST_BINARY [ARGS...]
set -eu

stage=${QUILLMAR_SWAY_STAGE:-start}
script=$(readlink -f "$0")

missing=""
for tool in sway swaymsg swaybg grim pipewire dbus-run-session dbus-update-activation-environment \
            /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr \
            /usr/libexec/xdg-desktop-portal-gtk; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 \
  || missing="$missing qt6-wayland"

case "$stage" in
start)
  if [ -n "$missing" ]; then
    echo "SKIPPED: headless sway session not possible, missing:$missing (scripts/setup installs them)"
    exit 77
  fi
  binary=$(readlink -f "$1")
  shift
  if [ "$(id -u)" -ne 0 ]; then
    QUILLMAR_SWAY_STAGE=session exec "$script" "$binary" "$@"
  fi
  # The clone may sit where `nobody` cannot read (under /root): the session runs copies of this
  # script and of the test binary (which links the project's libraries statically).
  as_nobody="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  # Read through descriptors opened first: the clone itself may be under the /tmp that the
  # namespace covers.
  stage_copies='dir=$(mktemp -d /tmp/quillmar-sway-run.XXXXXX) && chmod 755 "$dir" &&
    cat <&3 >"$dir/run_in_sway.sh" && cat <&4 >"$dir/test" && chmod 755 "$dir"/* &&
    exec 3<&- 4<&-'
  if unshare --mount --propagation private true 2>/dev/null; then
    exec 3<"$script" 4<"$binary" unshare --mount --propagation private sh -c \
      "mount -t tmpfs -o mode=1777 tmpfs /tmp && $stage_copies &&
       QUILLMAR_SWAY_STAGE=session exec $as_nobody \"\$dir/run_in_sway.sh\" \"\$dir/test\"" \
      "$script" "$binary"
  fi
  exec 3<"$script" 4<"$binary"
  sh -c "$stage_copies && status=0 &&
    QUILLMAR_SWAY_STAGE=session $as_nobody \"\$dir/run_in_sway.sh\" \"\$dir/test\" ||
    status=\$?; rm -rf \"\$dir\"; exit \$status" "$script" "$binary"
  exit $?
  ;;
session)
  binary=$1
  shift
  home=$(mktemp -d /tmp/quillmar-sway.XXXXXX)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/runtime"
  cat > "$home/sway.config" <<CONFIG
output HEADLESS-1 resolution 320x240 bg #000000 solid_color
exec QUILLMAR_SWAY_STAGE=inner "$script" "$binary" $*
CONFIG
  status=0
  env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
    XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland QUILLMAR_SWAY_HOME="$home" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    timeout 150 dbus-run-session -- sway -c "$home/sway.config" >"$home/sway.log" 2>&1 || status=$?
  if [ -f "$home/test.log" ]; then cat "$home/test.log"; fi
  if [ ! -f "$home/test.status" ]; then
    echo "the test never ran in the sway session (sway status $status); sway's log:"
    tail -n 40 "$home/sway.log"
    exit 1
  fi
  exit "$(cat "$home/test.status")"
  ;;
inner)
  # Inside sway. The activation environment comes first: portals started by D-Bus activation
  # later must find the Wayland display; the wlroots backend exits without PipeWire.
  binary=$1
  shift
  home=$QUILLMAR_SWAY_HOME
  dbus-update-activation-environment WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP XDG_SESSION_TYPE
  pipewire >"$home/pipewire.log" 2>&1 &
  pipewire_pid=$!
  for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
    sleep 0.05
  done
  status=0
  QT_QPA_PLATFORM=wayland QUILLMAR_SWAY_SESSION=1 "$binary" "$@" >"$home/test.log" 2>&1 || status=$?
  echo "$status" >"$home/test.status"
  # PipeWire outlives the bus and the compositor unless it is ended.
  kill "$pipewire_pid" 2>/dev/null || true
  swaymsg exit >/dev/null 2>&1 || true
  ;;
esac
