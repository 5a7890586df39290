#!/usr/bin/env bash
# Tries the README's two commands as a new user would, on a freshly
# bootstrapped Debian 12 that holds only the packages below. A user without
# root must be told the apt-get line to run; as root, `make demo` and
# `make test` must install what they need and pass with no test skipped;
# then, as the user, `make test` must pass and name every skip with its
# reason.
#
#   make fresh-machine-check          or: tests/fresh_machine.sh [WORK_DIR]
#
# Needs root, debootstrap and Debian's archive; takes the last commit of this
# clone (and ../shared beside it). Not run by make test or CI. WORK_DIR
# (default /var/tmp/veldram-fresh) keeps the bootstrapped system as a tarball,
# so that later runs skip debootstrap; each run unpacks a new root from it.
# The root is entered by pivot_root in a mount namespace, not by chroot: the
# kernel refuses user namespaces inside a chroot, which the test of argument 0
# without /proc needs when it runs without root.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/var/tmp/veldram-fresh}
mirror=${VELDRAM_MIRROR:-http://deb.debian.org/debian}
fresh_packages=g++,cmake,make,git,zlib1g-dev,libgtest-dev,python3,clang,clang-tidy,cppcheck,valgrind,strace,tmux
base=$work/bookworm.tar
root=$work/root

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh_machine.sh: needs root (debootstrap, mounts)" >&2
  exit 1
fi
mkdir -p "$work"
if [ ! -f "$base" ]; then
  started=$(date +%s)
  rm -rf "$work/base.tmp"
  debootstrap --include="$fresh_packages" bookworm "$work/base.tmp" "$mirror"
  tar -C "$work/base.tmp" -cf "$base.tmp" .
  mv "$base.tmp" "$base"
  rm -rf "$work/base.tmp"
  echo "== debootstrap: $(($(date +%s) - started)) s"
fi

rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cat > "$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
mkdir -p "$root/src"
git clone -q "$repo" "$root/src/veldram"
if [ -d "$repo/../shared" ]; then
  cp -r "$repo/../shared" "$root/src/shared"
fi

# Runs inside the new root: root's turn, then a user's.
cat > "$root/src/check.sh" <<'EOF'
#!/bin/bash
set -uo pipefail
failed=0
timed() {
  local started=$(date +%s) status
  "$@"
  status=$?
  echo "== $*: status $status, $(($(date +%s) - started)) s"
  return $status
}

useradd -m tester
git clone -q /src/veldram /home/tester/veldram
chown -R tester: /home/tester/veldram

echo "== as a user without root, before anything is installed: make test must stop with the apt-get line"
runuser -u tester -- bash -c 'cd ~/veldram && make test' > /src/user-first.log 2>&1 && failed=1
cat /src/user-first.log
grep -q '^  apt-get install --no-install-recommends .*chromium' /src/user-first.log || failed=1

cd /src/veldram
echo "== as root"
timed make demo JOBS=3 || failed=1
timed make test JOBS=3 2>&1 | tee /src/root-test.log
[ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
if grep -q 'test(s) skipped:' /src/root-test.log; then
  echo "== FAILED: tests were skipped as root"
  failed=1
fi

echo "== as a user without root"
runuser -u tester -- bash -c 'cd ~/veldram && make test JOBS=3' 2>&1 | tee /src/user-test.log
[ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
if grep -q '(no reason given)' /src/user-test.log; then
  echo "== FAILED: a test skipped without a reason"
  failed=1
fi
grep -A20 'test(s) skipped:' /src/user-test.log || echo "== no test skipped as a user"
[ $failed -eq 0 ] && echo "== fresh machine: all passed" || echo "== fresh machine: FAILED"
exit $failed
EOF
chmod +x "$root/src/check.sh"

started=$(date +%s)
status=0
unshare --mount --propagation private --fork -- bash -euc '
  root=$1
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  cd "$root"
  mkdir -p .old-root
  pivot_root . .old-root
  umount -l /.old-root
  rmdir /.old-root
  exec env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    TERM=dumb /src/check.sh
' _ "$root" || status=$?
echo "== the whole check: $(($(date +%s) - started)) s (root left in $root)"
exit $status
