#!/usr/bin/env bash
# Runs the bridge under the real protocol SDK: installs the pinned client with npm ci into the
# build tree, then node --test. Exit 77 (skipped) when node or npm is missing or the registry
# cannot be reached.
set -u
program=$1 source=$2 folder=$3
command -v node >/dev/null && command -v npm >/dev/null || { echo "node or npm is not installed"; exit 77; }
mkdir -p "$folder"
cp "$source/package.json" "$source/package-lock.json" "$source/sdk.test.mjs" "$source/fakeStudio.mjs" "$folder/"
if ! cmp -s "$source/package-lock.json" "$folder/node_modules/.package-lock.json.installed" 2>/dev/null; then
  if ! (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error --fetch-retries=1 --fetch-timeout=20000); then
    echo "npm ci could not install the SDK (no registry?)"
    exit 77
  fi
  cp "$source/package-lock.json" "$folder/node_modules/.package-lock.json.installed"
fi
cd "$folder" && QUORL_MCP_PROGRAM="$program" exec node --test sdk.test.mjs
