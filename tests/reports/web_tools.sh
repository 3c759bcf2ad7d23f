#!/usr/bin/env bash
# Installs the page checker's npm packages (headless Chromium's driver, axe-core, html-validate)
# into DIR once, at the versions the tests were written against; a second call finds them there.
# Exit 0: they are in DIR/node_modules; else the reason on stderr.
set -u
dir=$1
packages=(axe-core@4.14.1 html-validate@10.17.0 puppeteer-core@24.43.1)
have() {
  for p in "${packages[@]}"; do
    [ -f "$dir/node_modules/${p%@*}/package.json" ] || return 1
    grep -q "\"version\": \"${p##*@}\"" "$dir/node_modules/${p%@*}/package.json" || return 1
  done
}
have && exit 0
command -v npm >/dev/null || { echo "npm is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9
have && exit 0
# Chromium comes from the system: the driver downloads no browser of its own.
PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$dir" --no-audit --no-fund --no-save --loglevel=error "${packages[@]}" >"$dir/npm.log" 2>&1 ||
  { echo "npm could not install ${packages[*]}: $(tail -3 "$dir/npm.log")" >&2; exit 1; }
have || { echo "npm installed other versions than ${packages[*]}" >&2; exit 1; }
