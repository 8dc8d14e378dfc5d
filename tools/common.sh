# Shared by the project's scripts: package installation that is quick when all is present.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# apt_need PKG...: install the Debian packages that are missing.
apt_need() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

BUILD_PACKAGES=(build-essential cmake libboost-json1.81-dev libgtest-dev libgmock-dev libbenchmark-dev emscripten)

# node_need: Node.js with npm (the machine's own, or Debian's when there is none).
node_need() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then apt_need nodejs npm; fi
}
TEST_PACKAGES=(chromium)
export NODE_PATH=/usr/share/nodejs
