#!/usr/bin/env bash
# Runs the bridge under the real protocol SDK: installs the pinned client with npm ci into the
# build tree (install_sdk.sh), then node --test. Exit 77 (skipped) when node or npm is missing
# or the registry cannot be reached.
set -u
program=$1 source=$2 folder=$3
bash "$source/install_sdk.sh" "$source" "$folder" || exit $?
cp "$source/sdk.test.mjs" "$folder/"
cd "$folder" && QUORL_MCP_PROGRAM="$program" exec node --test sdk.test.mjs
