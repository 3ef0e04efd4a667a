#!/usr/bin/env bash
# The deb-src entries scripts/bootstrap writes, derived from fixture source files: each
# derivation must give exactly the .expected file beside its input.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/apt_sources.sh"
fixtures=$here/apt_sources
failed=0
check() {  # check DERIVATION INPUT
  diff -u "$fixtures/$2.expected" <("$1" "$fixtures/$2" "$fixtures/no-such-file") >&2 \
    || { echo "FAIL: $1 $2 (- expected, + derived)" >&2; failed=1; }
}
check deb_src_from_lists sources.list
check deb_src_from_sources example.sources
exit $failed
