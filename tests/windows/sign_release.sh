#!/usr/bin/env bash
# cpack signs vexlo-tool.exe when a key is given, and only then: a throwaway certificate
# authority and code-signing certificate made here with openssl, the package made with
# the key's password from a file and from the environment; osslsigncode verifies each
# signature against that authority, the password shows nowhere in cpack's output, and
# the signed program opens its window under Wine.
#   sign_release.sh BUILD_DIR WINDOW_SMOKE RESIZE_WINDOW WINE...
set -euo pipefail
build=$1 window_smoke=$2 resize_window=$3
shift 3
source "$(dirname "$0")/../smoke/smoke_lib.sh"

cd "$work"
password="pw-$RANDOM-$RANDOM-sesame"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Vexlo Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout sign.key -out sign.csr -subj "/CN=Vexlo Test Signer" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=codeSigning" >ext.cnf
openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out sign.pem 2>/dev/null
openssl pkcs12 -export -inkey sign.key -in sign.pem -certfile ca.pem -passout "pass:$password" -out sign.p12
printf '%s\n' "$password" >password.txt

# package NAME [VAR=VALUE...]: the Windows packages made into $work/NAME with those
# variables set; cpack's output in $work/NAME.log; the program unpacked in $work/NAME/app.
package() {
  local name=$1
  shift
  env -u VEXLO_SIGN_PKCS12 -u VEXLO_SIGN_PASSWORD -u VEXLO_SIGN_PASSWORD_FILE "$@" \
    cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$work/$name" >"$work/$name.log" 2>&1 \
    || { cat "$work/$name.log" >&2; fail "cpack failed ($name)"; }
  mkdir -p "$work/$name/app"
  (cd "$work/$name/app" && cmake -E tar xf "$work/$name"/vexlo-tool-[0-9]*-win64.zip)
  [ -f "$work/$name/app/vexlo-tool.exe" ] || fail "no vexlo-tool.exe in the package ($name)"
}
verify() { osslsigncode verify -CAfile "$work/ca.pem" -in "$1" >"$work/verify.log" 2>&1; }

package unsigned
verify unsigned/app/vexlo-tool.exe && fail "the package without a key holds a signed program"

package from-file "VEXLO_SIGN_PKCS12=$work/sign.p12" "VEXLO_SIGN_PASSWORD_FILE=$work/password.txt"
package from-env "VEXLO_SIGN_PKCS12=$work/sign.p12" "VEXLO_SIGN_PASSWORD=$password"
for name in from-file from-env; do
  exe=$name/app/vexlo-tool.exe
  verify "$exe" || { cat verify.log >&2; fail "the signature does not verify against the test authority ($name)"; }
  grep -q "Message digest algorithm *: SHA256" verify.log || fail "not signed with SHA-256 ($name): $(cat verify.log)"
  grep -q "Vexlo Test Signer" verify.log || fail "not signed by the test certificate ($name)"
  grep -rqF "$password" "$name.log" "$name" && fail "the password shows in cpack's output or files ($name)"
  # The demo package's copy is signed too.
  mkdir -p "$name/demo"
  (cd "$name/demo" && cmake -E tar xf "$work/$name"/vexlo-tool-demo-*-win64.zip vexlo-tool.exe)
  verify "$name/demo/vexlo-tool.exe" || fail "the demo package's program is not signed ($name)"
done
grep -rqF "$password" "$build/CMakeCache.txt" && fail "the password is in the CMake cache"
# A wrong password fails the package instead of shipping it unsigned.
printf 'wrong\n' >wrong.txt
env "VEXLO_SIGN_PKCS12=$work/sign.p12" "VEXLO_SIGN_PASSWORD_FILE=$work/wrong.txt" \
  cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$work/wrong" >wrong.log 2>&1 \
  && fail "cpack made a package though the key's password was wrong"

# The signed program runs.
"$window_smoke" "$work/from-file/app/vexlo-tool.exe" "$work/shots" direct3d11 "$resize_window" "$@" >smoke.log 2>&1 \
  || { cat smoke.log >&2; fail "the signed program did not run"; }
echo "ok: unsigned without a key; signed (SHA-256, verified against the test authority) with the password from a file and from the environment; a wrong password fails; the signed program opens its window"
