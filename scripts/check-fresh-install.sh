#!/usr/bin/env bash
# Proves the install list on a machine that has nothing: builds a minimal Debian 12
# root file system with mmdebstrap, copies a clean clone of this checkout (HEAD) into
# it and runs the README's two commands there (the test command, then the run command,
# which falls back to Xvfb and writes a screenshot). Then builds the Debian package,
# installs it with apt-get and runs `mura --version`. Needs root and Debian's archive.
#   scripts/check-fresh-install.sh [WORKDIR]     (default: a temporary folder)
# MURA_FRESH_QUICK=1 only installs the list and configures the build (finds every
# package the build needs) instead of building and running everything.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d /tmp/mura-fresh.XXXXXX)}"
mkdir -p "$work"
log="$work/check.log"

if [[ $(id -u) -ne 0 ]]; then echo "check-fresh-install: run as root (mmdebstrap needs it)" >&2; exit 1; fi
if ! command -v mmdebstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
fi

# A run that was killed inside mmdebstrap leaves /proc, /sys and /dev mounted in its root:
# unmount them first, and never let rm cross into another file system.
while read -r mnt; do umount -l "$mnt"; done < <(findmnt -rn -o TARGET | grep -F "$work/root/" | sort -r)
rm -rf --one-file-system "$work/src" "$work/root"
git clone -q "$repo" "$work/src"
echo "check-fresh-install: $(git -C "$work/src" log -1 --format='%h %s')"
echo "check-fresh-install: building a Debian 12 root in $work/root (log: $log)"

# Runs inside the new root, as a fresh user of the checkout would.
cat >"$work/src/.fresh-run.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
cd /root/mura
if [[ -f .fresh-quick ]]; then
  echo "== scripts/install-deps.sh"
  scripts/install-deps.sh >/dev/null
  echo "== cmake configure"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  for tool in xvfb-run weston dbus-run-session desktop-file-validate appstreamcli groff heif-enc avifenc cjxl convert; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 1; }
  done
  test -f /usr/share/color/icc/ghostscript/default_cmyk.icc
  echo "FRESH-INSTALL-OK (quick: install list and configuration only)"
  exit 0
fi
echo "== scripts/test.sh"
scripts/test.sh
echo "== scripts/run.sh"
scripts/run.sh
test -s out/mura-screenshot.png
echo "== cpack -G DEB"
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/mura_*.deb)
dpkg-deb -f "$deb" Depends
echo "== apt-get install ./$deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null
test -x /usr/bin/mura
/usr/bin/mura --version
test -f /usr/share/applications/io.github.mura_viewer.Mura.desktop
echo "FRESH-INSTALL-OK"
INNER
chmod +x "$work/src/.fresh-run.sh"
[[ "${MURA_FRESH_QUICK:-0}" == 1 ]] && touch "$work/src/.fresh-quick"

status=0
mmdebstrap --variant=apt --include=ca-certificates,git bookworm "$work/root" \
  "deb http://deb.debian.org/debian bookworm main" \
  "deb http://deb.debian.org/debian bookworm-updates main" \
  "deb http://deb.debian.org/debian-security bookworm-security main" \
  --customize-hook="mkdir -p \"\$1/root/mura\"" \
  --customize-hook="sync-in $work/src /root/mura" \
  --customize-hook='chroot "$1" /root/mura/.fresh-run.sh' \
  >"$log" 2>&1 || status=$?

tail -n 25 "$log"
if [[ $status -eq 0 ]] && grep -q FRESH-INSTALL-OK "$log"; then
  if [[ "${MURA_FRESH_QUICK:-0}" == 1 ]]; then
    echo "check-fresh-install: PASSED (quick): the install list installs and the build configures on a fresh Debian 12 root"
  else
    echo "check-fresh-install: PASSED: the test command, the run command and the Debian package work on a fresh Debian 12 root"
  fi
  exit 0
fi
echo "check-fresh-install: FAILED (status $status); see $log" >&2
exit 1
