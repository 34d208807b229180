#!/usr/bin/env bash
# The Debian package as an administrator receives it: made from this build folder by
# scripts/package.sh into a scratch folder, unpacked with dpkg-deb, and tried: the unpacked
# program answers --version and --help without a display, the units, the man page, the launcher
# and its icon are where the system looks for them, and the dependencies name the libraries.
#   test_package.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
ROOT="$1"
BUILD="$2"
VERSION="$3"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$ROOT/scripts/package.sh" --build-dir "$BUILD" --output "$SCRATCH/dist" >/dev/null
debs=("$SCRATCH"/dist/dalmoset-backup_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package in $SCRATCH/dist"
DEB="${debs[0]}"
PKGVERSION="${VERSION//-/.}"
[ "$(dpkg-deb -f "$DEB" Package)" = dalmoset-backup ] || fail "package name"
[ "$(dpkg-deb -f "$DEB" Version)" = "$PKGVERSION" ] || fail "version $(dpkg-deb -f "$DEB" Version)"
depends="$(dpkg-deb -f "$DEB" Depends)"
for lib in libmariadb3 libqt6core6 libqt6widgets6 adduser libcurl4; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

ROOTFS="$SCRATCH/root"
dpkg-deb -x "$DEB" "$ROOTFS"
for f in usr/bin/dalmoset-backup usr/bin/dalmoset-backup-gui \
         usr/lib/systemd/system/dalmoset-backup.service \
         usr/lib/systemd/system/dalmoset-backup.timer \
         usr/share/man/man1/dalmoset-backup.1.gz \
         usr/share/applications/dalmoset-backup.desktop \
         usr/share/icons/hicolor/scalable/apps/dalmoset-backup.svg \
         usr/share/bash-completion/completions/dalmoset-backup; do
  [ -f "$ROOTFS/$f" ] || fail "missing /$f"
done
for p in dalmoset-backup dalmoset-backup-gui; do
  [ -x "$ROOTFS/usr/bin/$p" ] || fail "$p is not executable"
done
# The unattended program loads no window library: none is named among its dependencies.
needed="$(readelf -d "$ROOTFS/usr/bin/dalmoset-backup" | grep NEEDED)" || fail "readelf"
[[ "$needed" == *libQt6Core* ]] || fail "readelf shows no Qt Core: $needed"
for lib in Qt6Gui Qt6Widgets Qt6WebEngine; do
  [[ "$needed" != *"$lib"* ]] || fail "dalmoset-backup needs $lib: $needed"
done

# The unpacked program on a machine without a display.
PROGRAM="$ROOTFS/usr/bin/dalmoset-backup"
clean_env=(env -i PATH=/usr/bin:/bin HOME="$SCRATCH/home" LANG=C.UTF-8)
version="$("${clean_env[@]}" "$PROGRAM" --version)" || fail "--version exit $?"
[[ "$version" == "dalmoset-backup $VERSION"* ]] || fail "--version said: $version"
help="$("${clean_env[@]}" "$PROGRAM" --help)" || fail "--help exit $?"
# A display variable set but empty is no display either, and no reason to fail.
"${clean_env[@]}" DISPLAY= "$PROGRAM" --help >/dev/null || fail "--help with DISPLAY= exit $?"
for part in "login --server" "Exit codes:" "pelkmar.ini"; do
  [[ "$help" == *"$part"* ]] || fail "--help lacks $part"
done
code=0
"${clean_env[@]}" "$PROGRAM" bogus-word >/dev/null 2>&1 || code=$?
[ "$code" -eq 64 ] || fail "an unknown word ended with $code"

# The bash completion, loaded as bash-completion loads it, offers each command's switches, and
# every switch it offers is one the help explains.
completion="$ROOTFS/usr/share/bash-completion/completions/dalmoset-backup"
complete_words() {
  bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && shift &&
    COMP_WORDS=("$@") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && COMP_LINE="${COMP_WORDS[*]}" &&
    COMP_POINT=${#COMP_LINE} && _dalmoset_backup dalmoset-backup "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}" 2>/dev/null;
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
[ -f /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed (scripts/setup.sh)"
[[ "$(complete_words dalmoset-backup re)" == restore ]] || fail "completion of the command: $(complete_words dalmoset-backup re)"
[[ "$(complete_words dalmoset-backup restore --dr)" == --dry-run ]] || fail "completion of restore --dr"
[ -z "$(complete_words dalmoset-backup restore -- --)" ] || fail "completion after --"
for cmd in auto restore verify login; do
  for switch in $(complete_words dalmoset-backup "$cmd" --); do
    switch="${switch%=}"
    [[ "$help" == *"$switch"* ]] || fail "the completion offers $cmd $switch, which the help does not explain"
  done
done

# The units run "auto" daily as the package's user.
service="$ROOTFS/usr/lib/systemd/system/dalmoset-backup.service"
timer="$ROOTFS/usr/lib/systemd/system/dalmoset-backup.timer"
grep -qx 'ExecStart=/usr/bin/dalmoset-backup auto' "$service" || fail "service ExecStart"
grep -qx 'User=dalmoset' "$service" || fail "service User"
grep -q '^OnCalendar=' "$timer" || fail "timer OnCalendar"
grep -qx 'WantedBy=timers.target' "$timer" || fail "timer install"
if command -v systemd-analyze >/dev/null; then
  # systemd's own check and the service's exposure score, with ExecStart pointed at the unpacked
  # program (it must exist).
  "$ROOT/scripts/check_service_unit.sh" --program "$ROOTFS/usr/bin/dalmoset-backup" \
    --unit-dir "$ROOTFS/usr/lib/systemd/system" >"$SCRATCH/units.txt" 2>&1 ||
    fail "the service unit: $(cat "$SCRATCH/units.txt")"
else
  echo "note: systemd-analyze is not installed; the units were only read, not verified" >&2
fi
[ -f "$ROOTFS/usr/share/doc/dalmoset-backup/examples/backup-folders.conf" ] || fail "no example drop-in"
grep -qx 'ReadWritePaths=-/srv/backup' "$ROOTFS/usr/share/doc/dalmoset-backup/examples/backup-folders.conf" ||
  fail "the example drop-in names no backup folder"

# The man page renders without a warning and tells how to change the time and the user.
man="$(zcat "$ROOTFS/usr/share/man/man1/dalmoset-backup.1.gz")"
warnings="$(printf '%s\n' "$man" | groff -man -Tutf8 -ww -z 2>&1)" || fail "groff: $warnings"
[[ "$(printf '%s\n' "$man" | head -n 1)" == *"\"dalmoset-backup $VERSION\""* ]] || fail "man page title: $(printf '%s\n' "$man" | head -n 1)"
[ -z "$warnings" ] || fail "man page warnings: $warnings"
for part in "systemctl edit dalmoset-backup.timer" "OnCalendar=" "User=" "login"; do
  [[ "$man" == *"$part"* ]] || fail "man page lacks $part"
done

# The launcher starts the program and names an icon that is installed.
desktop="$ROOTFS/usr/share/applications/dalmoset-backup.desktop"
grep -qx 'Exec=dalmoset-backup' "$desktop" || fail "launcher Exec"
grep -qx 'Icon=dalmoset-backup' "$desktop" || fail "launcher Icon"
grep -qx 'Type=Application' "$desktop" || fail "launcher Type"

# The maintainer scripts are there and are valid shell.
dpkg-deb -e "$DEB" "$SCRATCH/control"
for script in postinst prerm postrm; do
  [ -x "$SCRATCH/control/$script" ] || fail "no $script"
  sh -n "$SCRATCH/control/$script" || fail "$script is not valid shell"
done
echo "package ok: $(basename "$DEB")"
