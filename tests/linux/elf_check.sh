#!/usr/bin/env bash
# The Linux archive's program runs on any distribution that has GL, X11, fontconfig and
# FreeType: GLFW, the C++ runtime and libgcc are inside it, and GTK is opened only at
# the first dialog.
#   elf_check.sh READELF EXE
set -euo pipefail
readelf=$1 exe=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

dynamic=$("$readelf" -d "$exe")
needed=$(sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]/\1/p' <<<"$dynamic")
[ -n "$needed" ] || fail "no NEEDED entries found: readelf output not understood"
# libc, libm and the C library's own loader; GL (libGL, or GLVND's libOpenGL and libGLX);
# the X11 client libraries; fontconfig; FreeType.
allowed='^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|libGL\.so\.1|libOpenGL\.so\.0|libGLX\.so\.0|libX11\.so\.6|libX[a-z0-9]+\.so\.[0-9]+|libxcb\.so\.1|libfontconfig\.so\.1|libfreetype\.so\.6)$'
while read -r lib; do
  grep -Eq "$allowed" <<<"$lib" || fail "needs $lib, which the archive does not ship and not every system has"
done <<<"$needed"
grep -q RPATH <<<"$dynamic" && fail "carries an RPATH: $(grep -E 'R(UN)?PATH' <<<"$dynamic")"
grep -q RUNPATH <<<"$dynamic" && fail "carries a RUNPATH: $(grep RUNPATH <<<"$dynamic")"
# GTK is found at run time by its soname; the program must still name it.
grep -aq 'libgtk-3\.so\.0' "$exe" || fail "libgtk-3.so.0 is not named in the program: the dialogs could not load it"
echo "ok: needs only $(tr '\n' ' ' <<<"$needed")"
