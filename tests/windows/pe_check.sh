#!/usr/bin/env bash
# The product is one file that runs on a bare Windows: GUI subsystem (no console window),
# and only DLLs that every Windows has (what it draws with, d3d11.dll and
# d3dcompiler_47.dll, it loads itself, so that a Windows without them still starts it).
# Its resources are pe_resources.sh's.
#   pe_check.sh OBJDUMP EXE
set -euo pipefail
objdump=$1 exe=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

headers=$("$objdump" -p "$exe")

grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]+\(Windows GUI\)' <<<"$headers" \
  || fail "not linked for the Windows GUI subsystem: $(grep '^Subsystem' <<<"$headers")"

# Windows' own DLLs only; anything else (libstdc++-6.dll, libwinpthread-1.dll, a
# freetype or glfw DLL) would have to be shipped beside the executable.
system_dlls='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|opengl32|msvcrt|advapi32|comdlg32|comctl32|shlwapi|imm32|winmm|dwmapi|uxtheme|version|ntdll|bcrypt|ws2_32|setupapi|cfgmgr32|hid|dinput8|xinput1_[34]|xinput9_1_0)\.dll$'
dlls=$(awk '/DLL Name:/ {print $3}' <<<"$headers")
[ -n "$dlls" ] || fail "no imported DLLs found: objdump output not understood"
while read -r dll; do
  grep -Eqi "$system_dlls" <<<"$dll" || fail "imports $dll, which is not a Windows system DLL"
done <<<"$dlls"
echo "ok: GUI subsystem, imports only $(tr '\n' ' ' <<<"$dlls")"
