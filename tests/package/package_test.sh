#!/usr/bin/env bash
# The package end to end: scripts/package builds it, Wine's msiexec installs, upgrades, refuses an
# older one and removes it silently in a prefix of its own (build/package-test/wineprefix, made
# afresh each run), and a throwaway certificate signs the programs and the package.
# Prints a line for every check that fails and ends with "N checks passed, M failed"; exits
# non-zero when any failed. scripts/test runs it after the Windows tests.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
cd "$ORVELLA_ROOT" || exit 1

orvella_ensure_packages "${ORVELLA_BUILD_PACKAGES[@]}" "${ORVELLA_PACKAGE_TEST_PACKAGES[@]}" ||
  { echo "Package installation failed" >&2; echo "0 checks passed, 1 failed"; exit 1; }

work="$ORVELLA_ROOT/build/package-test"
WINEPREFIX="$work/wineprefix" wineserver -k 2>/dev/null   # one left by an interrupted run
rm -rf "$work"
mkdir -p "$work"
unset ORVELLA_SIGN_PFX ORVELLA_SIGN_PASSWORD ORVELLA_SIGN_TIMESTAMP_URL ORVELLA_PACKAGE_DIR

passed=0 failed=0 failure_count=0
check() {  # what, command...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}
finish() {
  echo "$passed checks passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}
contains() { grep -q -F -- "$2" <<<"$1"; }
lacks() { ! grep -q -F -- "$2" <<<"$1"; }
all_differ() { [ "$(printf '%s\n' "$@" | grep -c .)" -eq $# ] && [ "$(printf '%s\n' "$@" | sort -u | wc -l)" -eq $# ]; }
files_exist() { local file; for file; do [ -s "$file" ] || return 1; done; }

version=$(sed -n 's/^version=//p' build/windows/packaging/product.txt 2>/dev/null)
help_url=$(sed -n 's/^help_url=//p' build/windows/packaging/product.txt 2>/dev/null)

# --- An unsigned package -------------------------------------------------------------------------
ORVELLA_PACKAGE_DIR="$work/unsigned" scripts/package >"$work/unsigned.out" 2>&1
check "an unsigned scripts/package succeeds" [ $? -eq 0 ]
[ -n "$version" ] || { echo "FAILED: no version in build/windows/packaging/product.txt"; failed=$((failed + 1)); finish; }
package="$work/unsigned/orvella-setup-$version-x64.msi"
unsigned_out=$(cat "$work/unsigned.out")
check "the package is the one file of its folder, named by the version" \
  [ "$(find "$work/unsigned" -mindepth 1 -printf '%f\n')" = "orvella-setup-$version-x64.msi" ]
check "an unsigned build says so in one line" [ "$(grep -c 'NOT SIGNED' <<<"$unsigned_out")" -eq 1 ]
check "an unsigned package carries no signature" \
  bash -c '! osslsigncode verify -in "$1" >/dev/null 2>&1' _ "$package"
product_code=$(sed -n 's/.*product code \({[0-9A-F-]*}\).*/\1/p' <<<"$unsigned_out")
check "scripts/package prints the product code" grep -q -x -E '\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}' <<<"$product_code"
property() { msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"; }
check "the product code printed is the package's" [ "$(property "$package" ProductCode)" = "$product_code" ]
check "the package's version is the project's" [ "$(property "$package" ProductVersion)" = "$version" ]
check "Add/Remove Programs offers no Modify" [ "$(property "$package" ARPNOMODIFY)" = 1 ]
check "a per-machine package" [ "$(property "$package" ALLUSERS)" = 1 ]
check "a 64-bit package" contains "$(msiinfo suminfo "$package")" "Template: x64;"
# Wine's msiexec refuses the downgrade but neither shows nor logs the reason under /qn.
check "the refusal of a downgrade names the reason" \
  contains "$(msiinfo export "$package" LaunchCondition)" "A newer version of Orvella Setup is already installed"
# A table's rows, after the three lines of its header; a table the package lacks has none.
rows() {  # package, table
  local tables
  tables=$(msiinfo tables "$1" 2>/dev/null) || { echo "no package"; return; }
  grep -q -x -F "$2" <<<"$tables" && msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4
}
check "the package holds the two programs and nothing else" \
  [ "$(rows "$package" File | cut -f 3 | sort | tr '\n' ' ')" = "orvella-setup-cli.exe orvella-setup.exe " ]
# Windows Installer would leave a versioned program (copied by hand, say) in place of one the
# package declares unversioned; Wine replaces it either way.
check "the package declares the programs' versions" \
  [ "$(rows "$package" File | cut -f 3,5,6 | sort | tr '\t\n' ', ')" = "orvella-setup-cli.exe,$version.0,1033 orvella-setup.exe,$version.0,1033 " ]
for table in CustomAction Registry RemoveRegistry RemoveFile CreateFolder IniFile Environment ServiceInstall; do
  check "the package's $table table is empty (no custom action, nothing written beyond its files)" \
    [ -z "$(rows "$package" "$table")" ]
done
ORVELLA_PACKAGE_DIR="$work/unsigned-again" scripts/package >"$work/unsigned-again.out" 2>&1
check "a rebuild of the version keeps its product code" \
  [ "$(property "$work/unsigned-again/orvella-setup-$version-x64.msi" ProductCode)" = "$product_code" ]

# A higher and a lower version around the same programs: the upgrade rules are the package's.
IFS=. read -r major minor patch <<<"$version"
higher="$major.$minor.$((patch + 1))"
if [ "$patch" -gt 0 ]; then lower="$major.$minor.$((patch - 1))"
elif [ "$minor" -gt 0 ]; then lower="$major.$((minor - 1)).0"
else lower="$((major - 1)).0.0"; fi
higher_package="$work/orvella-setup-$higher-x64.msi"
lower_package="$work/orvella-setup-$lower-x64.msi"
higher_code=$(packaging/build-msi build/windows/app "$higher" "$help_url" "$higher_package")
lower_code=$(packaging/build-msi build/windows/app "$lower" "$help_url" "$lower_package")
check "each version has a product code of its own" all_differ "$product_code" "$higher_code" "$lower_code"
for bad in "$version.0" "1.256.0" "x" "1.0.0 /qn"; do
  check "build-msi refuses the version \"$bad\"" \
    bash -c '! packaging/build-msi build/windows/app "$1" "$2" "$3" 2>/dev/null && [ ! -e "$3" ]' _ "$bad" "$help_url" "$work/bad.msi"
done

# --- Installed, upgraded, refused and removed under Wine --------------------------------------------
trap orvella_wine_stop EXIT
if ! orvella_wine_start "$work" >/dev/null 2>&1; then
  echo "FAILED: Wine could not be started"
  failed=$((failed + 1))
  finish
fi
drive_c="$WINEPREFIX/drive_c"
programs="$drive_c/Program Files/Orvella Setup"
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
settings='HKLM\Software\Wendal\Orvella'

wine_run() { timeout 120 wine "$@" </dev/null 2>/dev/null | tr -d '\r'; }
# msiexec's own exit code: Wine hands the shell only its low 8 bits (1603 arrives as 67), so a
# program of the Windows build starts msiexec itself, waits and prints the whole code.
exit_code_of="$ORVELLA_ROOT/build/windows/tests/exit_code_of.exe"
# Now and then Wine ends a program before any of its code has run: a helper that said nothing
# started nothing, and is started once more (never a second msiexec after one that started).
msiexec_code() {  # msiexec arguments...
  local said attempt
  for attempt in 1 2; do
    said=$(wine_run "$exit_code_of" 'C:\windows\system32\msiexec.exe' "$@")
    grep -q '^started$' <<<"$said" && break
    echo "msiexec was not started (attempt $attempt): ${said:-no word from the helper}" >&2
  done
  sed -n 's/^exit //p' <<<"$said"
}
win() { winepath -w "$1" 2>/dev/null; }
# The entries of Add/Remove Programs named Orvella Setup, one product code a line.
products() {
  local key
  for key in $(wine_run reg query "$uninstall" /reg:64 | grep -o '{[0-9A-Fa-f-]*}$'); do
    wine_run reg query "$uninstall\\$key" /v DisplayName /reg:64 | grep -q 'REG_SZ *Orvella Setup$' && echo "$key"
  done
}
uninstall_value() {  # product code, value name
  wine_run reg query "$uninstall\\$1" /v "$2" /reg:64 | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# Every .lnk named Orvella Setup in the all-users and the users' Start menus (Windows puts a
# per-machine package's shortcut in the first, Wine's msiexec in the user's).
shortcuts() {
  find "$drive_c/ProgramData/Microsoft/Windows/Start Menu" "$drive_c/users" -iname 'Orvella Setup.lnk' 2>/dev/null
}
# What the workstation's settings and its install folder (dir) hold, to compare after each step.
settings_state() {
  wine_run reg query "$settings" /reg:32
  wine_run reg query "$settings" /reg:64
  (cd "$drive_c/Orvella" && find . -type f -exec md5sum {} + | sort)
}

# The workstation as setup and clean left it: settings, keep list, log and a backup.
wine_run reg add "$settings" /v dir /d 'C:\Orvella' /f /reg:32 >/dev/null
wine_run reg add "$settings" /v ip /d orvella-srv01 /f /reg:32 >/dev/null
wine_run reg add "$settings" /v port /d 4777 /f /reg:32 >/dev/null
mkdir -p "$drive_c/Orvella"
printf 'orvellaxp.exe\r\nupdater.exe-Updater-UpdaterWnd\r\n' >"$drive_c/Orvella/keep.ini"
printf '2027-01-02T10:00:00 setup ip = orvella-srv01\r\n' >"$drive_c/Orvella/orvella-setup.log"
printf 'Windows Registry Editor Version 5.00\r\n' >"$drive_c/Orvella/startup-backup-20270102-100000.reg"
settings_before=$(settings_state)
# An older copy put there by hand, as sites did before there was a package: version 0.9.0.0.
mkdir -p "$programs"
cp build/windows/app/orvella-setup-cli.exe "$programs/"
version_offset=$(LC_ALL=C grep -obUaP '\xBD\x04\xEF\xFE\x00\x00\x01\x00' "$programs/orvella-setup-cli.exe" | head -n 1 | cut -d: -f1)
printf '\x09\x00\x00\x00\x00\x00\x00\x00' |
  dd of="$programs/orvella-setup-cli.exe" bs=1 seek=$((version_offset + 8)) conv=notrunc status=none

check "msiexec /i /qn installs the package" [ "$(msiexec_code /i "$(win "$package")" /qn /l*v 'C:\install.log')" = 0 ]
for program in orvella-setup.exe orvella-setup-cli.exe; do
  check "$program is installed in Program Files\\Orvella Setup as built" \
    cmp -s "$programs/$program" "build/windows/app/$program"
done
check "one product is registered, under the package's product code" [ "$(products)" = "$product_code" ]
check "its Add/Remove Programs entry holds the version" [ "$(uninstall_value "$product_code" DisplayVersion)" = "$version" ]
check "its entry names the publisher" [ "$(uninstall_value "$product_code" Publisher)" = Wendal ]
check "its entry links to the help" [ "$(uninstall_value "$product_code" HelpLink)" = "$help_url" ]
check "its entry offers no Modify" [ "$(uninstall_value "$product_code" NoModify)" = 0x1 ]
check "the Start menu holds one shortcut to the form" [ "$(shortcuts | wc -l)" -eq 1 ]
help_line=$(wine_run 'C:\Program Files\Orvella Setup\orvella-setup-cli.exe' help | head -n 1)
check "the installed orvella-setup-cli help names the version (\"$help_line\")" \
  contains "$help_line" "orvella-setup-cli $version:"
check "the install changed neither the settings nor the install folder dir" [ "$(settings_state)" = "$settings_before" ]

check "a package of a higher version installs over it" \
  [ "$(msiexec_code /i "$(win "$higher_package")" /qn /l*v 'C:\upgrade.log')" = 0 ]
check "after the upgrade one product is left, the higher one" [ "$(products)" = "$higher_code" ]
check "its entry holds the higher version" [ "$(uninstall_value "$higher_code" DisplayVersion)" = "$higher" ]
check "both programs are still installed after the upgrade" \
  files_exist "$programs/orvella-setup.exe" "$programs/orvella-setup-cli.exe"
check "the upgrade leaves one shortcut" [ "$(shortcuts | wc -l)" -eq 1 ]

for older in "$package" "$lower_package"; do
  check "a package of a lower version ($(basename "$older")) is refused (1603)" \
    [ "$(msiexec_code /i "$(win "$older")" /qn)" = 1603 ]
  check "the refusal leaves the higher product alone" [ "$(products)" = "$higher_code" ]
done

# A site whose install folder dir is the programs' folder keeps its keep list there too.
printf 'orvellaxp.exe\r\n' >"$programs/keep.ini"
check "msiexec /x /qn removes the package" [ "$(msiexec_code /x "$(win "$higher_package")" /qn /l*v 'C:\uninstall.log')" = 0 ]
check "no product is left" [ -z "$(products)" ]
for program in orvella-setup.exe orvella-setup-cli.exe; do
  check "$program is gone" [ ! -e "$programs/$program" ]
done
check "the shortcut is gone" [ -z "$(shortcuts)" ]
check "a keep.ini in the programs' folder stays" [ "$(cat "$programs/keep.ini" 2>/dev/null)" = $'orvellaxp.exe\r' ]
check "the settings, keep.ini, log and backup are as they were" [ "$(settings_state)" = "$settings_before" ]
# Deployment tools uninstall by the product code alone.
msiexec_code /i "$(win "$package")" /qn >/dev/null
check "msiexec /x {product code} /qn removes the package" [ "$(msiexec_code /x "$product_code" /qn)" = 0 ]
check "after it no product is left" [ -z "$(products)" ]
check "after it the form's program is gone" [ ! -e "$programs/orvella-setup.exe" ]
orvella_wine_stop
trap - EXIT

# --- Signed ------------------------------------------------------------------------------------------
# A password that a shell would take apart or expand, to show it arrives as it is.
password='pass word "$(touch '"$work"'/expanded)" `x`;$HOME'
subject="Orvella Test Signer $$"
(
  umask 077
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=$subject/O=Orvella Tests" \
    -addext extendedKeyUsage=codeSigning -keyout "$work/signer.key" -out "$work/signer.pem" &&
    ORVELLA_TEST_PASSWORD=$password openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" \
      -out "$work/signer.pfx" -passout env:ORVELLA_TEST_PASSWORD &&
    openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" -out "$work/open.pfx" -passout pass:
) >"$work/openssl.out" 2>&1
check "a throwaway certificate is made" files_exist "$work/signer.pfx" "$work/open.pfx"

verify() {  # file: accepted, and signed by the test's certificate
  local out
  out=$(osslsigncode verify -CAfile "$work/signer.pem" -in "$1" 2>&1) && contains "$out" "Subject: /CN=$subject/"
}
# osslsigncode through a stand-in that notes its command line and environment, as ps and /proc
# show them to others, before it runs the real one.
mkdir -p "$work/spy"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\nenv >>"%s"\nexec "%s" "$@"\n' \
  "$work/spy/seen" "$work/spy/seen" "$(command -v osslsigncode)" >"$work/spy/osslsigncode"
chmod +x "$work/spy/osslsigncode"
signed_dir="$work/signed"
PATH="$work/spy:$PATH" ORVELLA_SIGN_PFX="$work/signer.pfx" ORVELLA_SIGN_PASSWORD=$password ORVELLA_PACKAGE_DIR=$signed_dir \
  scripts/package >"$work/signed.out" 2>&1
check "a signed scripts/package succeeds" [ $? -eq 0 ]
check "osslsigncode signed three files" [ "$(grep -c -x -- -pkcs12 "$work/spy/seen")" -eq 3 ]
signed_package="$signed_dir/orvella-setup-$version-x64.msi"
check "the signed package verifies, signed by the certificate's subject" verify "$signed_package"
mkdir -p "$work/extracted"
msiextract -C "$work/extracted" "$signed_package" >/dev/null 2>&1
for program in orvella-setup.exe orvella-setup-cli.exe; do
  inside=$(find "$work/extracted" -name "$program" -print -quit)
  check "the package's $program is signed by the certificate's subject" verify "$inside"
done
check "a signed build does not say it is unsigned" lacks "$(cat "$work/signed.out")" "NOT SIGNED"

ORVELLA_SIGN_PFX="$work/open.pfx" ORVELLA_PACKAGE_DIR="$work/open" scripts/package >"$work/open.out" 2>&1
check "a certificate without a password signs without ORVELLA_SIGN_PASSWORD" \
  verify "$work/open/orvella-setup-$version-x64.msi"

# Runs that must fail, each over an earlier package of the version, which must not be left to pass
# for this run's result: name | ORVELLA_SIGN_PFX | ORVELLA_SIGN_PASSWORD ("-": unset) | time-stamp URL
failures=(
  "a wrong password|$work/signer.pfx|not $password|"
  "a time-stamp server that does not answer|$work/signer.pfx|$password|http://127.0.0.1:9/"
  "a certificate file that is not there|$work/missing.pfx|$password|"
  "a password without a certificate||$password|"
)
for case in "${failures[@]}"; do
  IFS='|' read -r name pfx case_password timestamp_url <<<"$case"
  out_dir="$work/failed-$((++failure_count))"
  mkdir -p "$out_dir"
  cp "$package" "$out_dir/orvella-setup-$version-x64.msi"
  (
    export ORVELLA_PACKAGE_DIR=$out_dir ORVELLA_SIGN_PASSWORD=$case_password
    [ -n "$pfx" ] && export ORVELLA_SIGN_PFX=$pfx
    [ -n "$timestamp_url" ] && export ORVELLA_SIGN_TIMESTAMP_URL=$timestamp_url
    scripts/package
  ) >"$work/failed-$failure_count.out" 2>&1
  check "$name fails scripts/package" [ $? -ne 0 ]
  check "$name leaves nothing in the package folder" [ -z "$(find "$out_dir" -mindepth 1)" ]
done

# The outputs of every run of scripts/package, whatever its runs left in their folders, and what
# osslsigncode was given to see (the wrong password holds the right one).
check "no output, file, command line or environment names the password" \
  bash -c '! grep -r -q -F -- "$1" "$2"' _ "$password" "$work"
check "osslsigncode's environment holds no ORVELLA_SIGN_PASSWORD" bash -c '! grep -q ORVELLA_SIGN_PASSWORD "$1"' _ "$work/spy/seen"
check "the password's command substitution did not run" [ ! -e "$work/expanded" ]

finish
