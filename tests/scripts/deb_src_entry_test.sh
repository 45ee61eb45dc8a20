#!/usr/bin/env bash
# The deb-src entry that install-deps.sh adds is taken from the machine's own archive entries, in
# either form, and a machine without one gets a clear refusal instead of a guessed address.
set -uo pipefail
script=${1:?usage: deb_src_entry_test.sh SCRIPTS_FOLDER}/deb-src-entry.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME EXPECTED_STATUS EXPECTED_OUTPUT (stdout, or a part of stderr on failure)
check() {
  local name=$1 status=$2 expected=$3 out err rc
  out=$(bash "$script" "$work/$name" bookworm 2>"$work/$name.err"); rc=$?
  err=$(cat "$work/$name.err")
  if [ "$rc" -ne "$status" ]; then
    echo "FAIL $name: status $rc, expected $status (stderr: $err)"; failures=$((failures + 1))
  elif [ "$status" -eq 0 ] && [ "$out" != "$expected" ]; then
    printf 'FAIL %s: got\n%s\nexpected\n%s\n' "$name" "$out" "$expected"; failures=$((failures + 1))
  elif [ "$status" -ne 0 ] && [[ "$err" != *"$expected"* ]]; then
    echo "FAIL $name: message '$err' lacks '$expected'"; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
folder() { mkdir -p "$work/$1/sources.list.d"; }

# Debian 12's own form: security first, the archive mirror second; only the mirror carries the suite.
folder deb822
cat >"$work/deb822/sources.list.d/debian.sources" <<'S'
Types: deb
URIs: http://security.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

# a local mirror
Types: deb
URIs: http://mirror.example.net/debian/ http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
S
check deb822 0 "Types: deb-src
URIs: http://mirror.example.net/debian/
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"

# The older one-line form, with options kept.
folder oneline
cat >"$work/oneline/sources.list" <<'S'
# deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://ftp.de.debian.org/debian bookworm main non-free-firmware
deb http://security.debian.org/debian-security bookworm-security main
S
check oneline 0 "deb-src [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://ftp.de.debian.org/debian bookworm main"

# Another archive that carries the suite comes first; the Debian archive is still preferred, and a
# disabled stanza or a disabled file counts for nothing.
folder preferred
cat >"$work/preferred/sources.list.d/vendor.sources" <<'S'
Types: deb
URIs: https://apt.vendor.example/repo
Suites: bookworm
Components: main

Enabled: no
Types: deb
URIs: http://old.example.org/debian
Suites: bookworm
Components: main
S
echo "deb http://deb.debian.org/debian bookworm main" >"$work/preferred/sources.list.d/debian.list"
echo "deb http://disabled.example.org/debian bookworm main" >"$work/preferred/sources.list.d/x.list.disabled"
check preferred 0 "deb-src http://deb.debian.org/debian bookworm main"

# A key given inline (continuation lines) is carried over whole; a mirror by another name is taken.
folder inline-key
cat >"$work/inline-key/sources.list.d/mirror.sources" <<'S'
Types: deb
URIs: http://mirror.example.com/deb
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K7UgrF6nP+iuA0BB
 -----END PGP PUBLIC KEY BLOCK-----
S
check inline-key 0 "Types: deb-src
URIs: http://mirror.example.com/deb
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K7UgrF6nP+iuA0BB
 -----END PGP PUBLIC KEY BLOCK-----"

# Nothing for the suite's main component: a clear refusal, no address made up.
folder none
cat >"$work/none/sources.list.d/others.sources" <<'S'
Types: deb
URIs: http://security.debian.org/debian-security
Suites: bookworm-security
Components: main

Types: deb
URIs: https://download.vendor.example/linux/debian
Suites: bookworm
Components: stable
S
check none 1 "no package archive for \"bookworm\" with a main component is configured"
mkdir -p "$work/empty"
check empty 1 "no package archive"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
