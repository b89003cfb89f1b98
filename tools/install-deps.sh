#!/usr/bin/env bash
# Installs the Debian packages listed in tools/debian-packages.txt that are not
# installed yet. Quick when nothing is missing.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
list="$here/debian-packages.txt"

wanted=()
while read -r pkg; do
    pkg="${pkg%%#*}"
    pkg="$(echo "$pkg" | tr -d '[:space:]')"
    [ -n "$pkg" ] && wanted+=("$pkg")
done < "$list"

# The plug-ins' title font comes from the npm registry. Debian's nodejs has no
# npm of its own, so Debian's npm is added where no npm command exists; a
# Node.js that brings its own npm (NodeSource's, say) keeps it, since Debian's
# npm would conflict with it.
command -v npm >/dev/null 2>&1 || wanted+=(npm)

# One dpkg-query for the whole list: it is slow to start.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null | awk '/ install ok installed$/ {print $1}')"
missing=()
for pkg in "${wanted[@]}"; do
    grep -qx "$pkg" <<<"$installed" || missing+=("$pkg")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
