#!/usr/bin/env bash
# Installs the real protocol client (the npm SDK pinned in package.json and package-lock.json)
# with npm ci into FOLDER, beside the fake studio it talks to, unless that lock is installed
# there already. The SDK tests and the bridge benchmark both run from that folder.
#   install_sdk.sh SOURCE FOLDER
# Exit 77 when node or npm is missing or the registry cannot be reached, 0 when installed.
set -u
source=$1 folder=$2
command -v node >/dev/null && command -v npm >/dev/null || { echo "node or npm is not installed"; exit 77; }
mkdir -p "$folder"
cp "$source/package.json" "$source/package-lock.json" "$source/fakeStudio.mjs" "$folder/"
if ! cmp -s "$source/package-lock.json" "$folder/node_modules/.package-lock.json.installed" 2>/dev/null; then
  if ! (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error --fetch-retries=1 --fetch-timeout=20000); then
    echo "npm ci could not install the SDK (no registry?)"
    exit 77
  fi
  cp "$source/package-lock.json" "$folder/node_modules/.package-lock.json.installed"
fi
