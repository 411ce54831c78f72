#!/usr/bin/env bash
# Install test: the Debian package on a clean Debian 12. Makes a minimal root with debootstrap,
# installs the package there with apt-get (dependencies from the Debian mirror), runs
# `quillmark --version`, starts the installed program from inside the root on a virtual screen
# against a localbase and waits for its sign-in dialog, then purges the package and its
# dependencies and checks that nothing of it is left.
#
#   tests/packaging/install_deb.sh <build folder> <quillmark_*.deb>
#
# The build folder provides localbase/quillmark-localbase. Needs root, debootstrap and the
# end-to-end tools; the base system is kept in QUILLMARK_PACKAGING_CACHE (default
# ~/.cache/quillmark-packaging) for the next run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/e2e/lib.sh
source "$here/../e2e/lib.sh"
e2e_begin "${1:-}" packaging-install install
deb="$(realpath "${2:?usage: $0 <build folder> <quillmark_*.deb>}")"
[[ -f "$deb" ]] || fail "no package $deb"
[[ $(id -u) -eq 0 ]] || fail "needs root (debootstrap, chroot)"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
cache="${QUILLMARK_PACKAGING_CACHE:-$HOME/.cache/quillmark-packaging}"

# The root lives outside the work folder and is removed only once nothing is mounted in it.
target="$(mktemp -d /tmp/quillmark-debroot.XXXXXX)"
cleanup() {
  umount "$target/proc" 2>/dev/null || umount -l "$target/proc" 2>/dev/null || true
  if grep -qF " $target/" /proc/mounts; then
    echo "install: $target still has mounts; left in place" >&2
  else
    rm -rf "$target"
  fi
  e2e_cleanup
}
trap cleanup EXIT
in_root() { chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

# A fresh root each run: made by debootstrap once, then unpacked from the copy kept of it.
mkdir -p "$cache"
base="$cache/bookworm-minbase-root.tar.gz"
if [[ -s "$base" ]]; then
  tar -C "$target" --numeric-owner -xzf "$base" || fail "cannot unpack $base"
else
  debootstrap --variant=minbase bookworm "$target" "$mirror" >"$artefacts/debootstrap.log" 2>&1 ||
    fail "debootstrap failed (see $artefacts/debootstrap.log)"
  tar -C "$target" --numeric-owner -czf "$base.part" . && mv "$base.part" "$base"
fi
mount -t proc proc "$target/proc"
cp /etc/resolv.conf "$target/etc/resolv.conf"
in_root apt-get update -qq >"$artefacts/apt.log" 2>&1 || fail "apt-get update failed in the root"

# What the root holds before the package, leaving out what apt, dpkg and caches churn anyway.
snapshot() {
  in_root find / -xdev \( -path /proc -o -path /tmp -o -path /var/lib/apt -o -path /var/cache \
    -o -path /var/log -o -path /var/lib/dpkg -o -path /root -o -path /run -o -path /var/lib/systemd \
    -o -path /etc/ld.so.cache \) -prune -o -print | sort
}
snapshot >"$work/before.txt"

cp "$deb" "$target/root/"
in_root sh -c 'cd /root && apt-get install -y ./quillmark_*.deb' >>"$artefacts/apt.log" 2>&1 ||
  fail "apt-get install failed (see $artefacts/apt.log)"
rm -f "$target"/root/quillmark_*.deb
version="$(in_root quillmark --version)"
[[ "$version" =~ ^Quillmark\ [0-9] ]] || fail "quillmark --version printed \"$version\""
echo "install: installed; quillmark --version prints \"$version\""
in_root dpkg -L quillmark >"$work/files.txt"
for path in /usr/bin/quillmark /usr/bin/quillmark-localbase /usr/share/quillmark/locales/en.json \
  /usr/share/applications/app.quillmark.Quillmark.desktop \
  /usr/share/metainfo/app.quillmark.Quillmark.metainfo.xml \
  /usr/share/icons/hicolor/48x48/apps/quillmark.png /usr/share/man/man1/quillmark.1.gz; do
  grep -qxF "$path" "$work/files.txt" || fail "the package does not install $path"
done

# The installed program, from inside the root, on the host's virtual screen (its abstract
# socket is reachable from the root) and against a localbase on the loopback.
start_localbase
start_screen
mkdir -p "$target/tmp/home" "$target/tmp/runtime"
chmod 0700 "$target/tmp/runtime"
chroot "$target" env -i PATH=/usr/bin:/bin HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime \
  DISPLAY="$DISPLAY" LANG=C.UTF-8 QUILLMARK_WEBSITE_URL=http://127.0.0.1:9 SUPABASE_URL="$url" \
  SUPABASE_KEY="$key" quillmark >"$artefacts/quillmark.log" 2>&1 &
program=$!
pids+=("$program")
login="$(find_window "$(text_of AUTH_SIGNIN_ACTION)")" || true
screenshot installed-sign-in
[[ -n "$login" ]] || fail "the installed program showed no sign-in dialog; on screen: $(visible_windows)"
echo "install: the installed program shows its sign-in dialog"
kill "$program"
wait "$program" 2>/dev/null || true
rm -rf "$target/tmp/home" "$target/tmp/runtime"

in_root apt-get purge -y --autoremove quillmark >>"$artefacts/apt.log" 2>&1 ||
  fail "apt-get purge failed (see $artefacts/apt.log)"
in_root dpkg-query -W -f='${db:Status-Abbrev}' quillmark 2>/dev/null | grep -q . &&
  fail "dpkg still knows the package after the purge"
while read -r path; do
  # Folders the system had before (/usr/bin) stay.
  [[ "$path" == "/." ]] || grep -qxF "$path" "$work/before.txt" || [[ ! -e "$target$path" ]] ||
    fail "left after the purge: $path"
done <"$work/files.txt"
snapshot >"$work/after.txt"
# Whatever the dependencies' own scripts leave (caches, generated indexes) is theirs; a path
# that names the program is ours.
diff "$work/before.txt" "$work/after.txt" >"$artefacts/left.diff" || true
ours="$(grep -i '^> .*quillmark' "$artefacts/left.diff" || true)"
[[ -z "$ours" ]] || fail "left after the purge: ${ours//$'\n'/, }"
echo "install: purged; nothing of the package is left ($(grep -c '^>' "$artefacts/left.diff" || true)" \
  "other paths differ: packages apt keeps, system files; listed in $artefacts/left.diff)"
