#!/usr/bin/env bash
# Runs the README's test command on a clone of this checkout's HEAD inside a
# Debian root of the given release, as a new user on a fresh machine would:
# scripts/test.sh installs the packages it needs into that root, builds and
# runs every test; then the package is made, installed into the root,
# `jdsales-cli --version` is run from it and the package is removed again.
#
#   scripts/test-in-debian.sh RELEASE [-- COMMAND...]
#
# RELEASE is bookworm (Debian 12) or trixie (Debian 13). With a COMMAND, that
# runs in the clone instead (e.g. `-- bash -c 'scripts/install-deps.sh && ...'`).
#
# Needs root, debootstrap, bubblewrap and the Debian archive. The root is made
# with debootstrap on the first run, in $JDSALES_DEBIAN_ROOTS/RELEASE (default
# /var/tmp/jdsales-debian), and reused after: delete that folder for a fresh
# one. Only committed work is tested: the clone is of HEAD. The clone is made
# afresh each run unless JDSALES_KEEP_BUILD=1, which keeps the previous clone's
# build folders so that a second run builds only what changed.
#
# Nothing of the host changes: the root runs under bubblewrap in mount, PID,
# IPC and UTS namespaces of its own, so its /proc, /dev and /tmp mounts vanish
# with it. It shares the host's network (for apt-get), including loopback.
set -euo pipefail

usage() {
  echo "usage: $0 bookworm|trixie [-- COMMAND...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
release=$1
shift
case "$release" in
  bookworm | trixie) ;;
  *) usage ;;
esac
if [ $# -gt 0 ]; then
  [ "$1" = "--" ] || usage
  shift
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "$0: needs root (debootstrap, and the root's own apt-get)" >&2
  exit 1
fi
for tool in debootstrap bwrap git; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: needs $tool (apt-get install debootstrap bubblewrap git)" >&2
    exit 1
  fi
done

repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD)
roots=${JDSALES_DEBIAN_ROOTS:-/var/tmp/jdsales-debian}
root=$roots/$release
mirror=${JDSALES_DEBIAN_MIRROR:-http://deb.debian.org/debian}

if [ ! -x "$root/usr/bin/apt-get" ]; then
  # Made beside its final place and moved there only when complete, so that
  # an interrupted debootstrap is never taken for a usable root.
  mkdir -p "$roots"
  rm -rf "$root.partial"
  echo "== making a $release root in $root"
  debootstrap --variant=minbase --include=git,ca-certificates "$release" "$root.partial" "$mirror"
  cat >"$root.partial/etc/apt/sources.list" <<EOF
deb $mirror $release main
deb $mirror $release-updates main
deb ${mirror%/debian}/debian-security $release-security main
EOF
  mv "$root.partial" "$root"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

clone=$root/src/jdsales
if [ "${JDSALES_KEEP_BUILD:-0}" = 1 ] && [ -d "$clone/.git" ]; then
  git -C "$clone" fetch --quiet "$repo" "$commit"
  git -C "$clone" checkout --quiet --force --detach "$commit"
  git -C "$clone" clean --quiet -ffdx -e '/build*/'
else
  rm -rf "$clone"
  mkdir -p "$root/src"
  git clone --quiet --no-local --no-checkout "$repo" "$clone"
  git -C "$clone" checkout --quiet --detach "$commit"
fi

if [ $# -eq 0 ]; then
  set -- bash -c '
    set -euo pipefail
    scripts/test.sh
    scripts/package.sh
    apt-get install -y -qq ./build-package/jdsales_*.deb
    jdsales-cli --version
    apt-get remove -y -qq jdsales
    echo "Package installed and started."'
fi

echo "== $release, commit $commit: $*"
# Capabilities are kept so that the tests can make namespaces of their own
# (the package test's private network, the browser's sandbox).
exec bwrap --bind "$root" / --dev /dev --proc /proc --ro-bind /sys /sys \
  --tmpfs /tmp --chmod 1777 /tmp --tmpfs /run \
  --unshare-pid --unshare-ipc --unshare-uts --hostname "jdsales-$release" \
  --cap-add ALL --die-with-parent --clearenv \
  --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  --setenv HOME /root --setenv LANG C.UTF-8 --setenv TERM dumb \
  --chdir /src/jdsales -- "$@"
