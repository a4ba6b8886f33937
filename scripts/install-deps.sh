#!/usr/bin/env bash
# Installs the Debian packages the build, tests, tools, benchmarks and fuzzers need (with the
# Debian packaging tools and lintian for the packages' test, Mono for the .NET caller's test
# and nginx, which the integration tests and a benchmark start on a port of their own).
# Does nothing when they are all present; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache python3 openssl
  libcpprest-dev libboost-dev libboost-date-time-dev libssl-dev libsqlite3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev
  libcurl4-openssl-dev clang libclang-rt-14-dev
  dpkg-dev file lintian mono-mcs mono-runtime time nginx
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run() { "$@"; }
elif command -v sudo >/dev/null 2>&1; then
  run() { sudo "$@"; }
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
# sudo resets the environment, so the front end is passed through env.
run env DEBIAN_FRONTEND=noninteractive apt-get update -qq
run env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
