#!/usr/bin/env bash
# Fails when a source file of the studio's views reaches past the session: an include of the
# engine's C interface or of the engine bridge, or a call of the session's engine accessors.
# The views change and read the project only through the session's own verbs.
#   door-check.sh <folder of the views' sources>
set -uo pipefail
views=${1:?the folder of the view sources}
[[ -d $views ]] || { echo "door check: no folder $views" >&2; exit 2; }

rules=(
  "includes the engine's C interface|^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]([A-Za-z0-9_/]*/)?quorl/quorl\.h[>\"]"
  "includes the engine bridge|^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]studio/model/engine/"
  "calls the session's engine accessor|(\.|->)[[:space:]]*(engine|sharedEngine)[[:space:]]*\([[:space:]]*\)"
)

found=0
for rule in "${rules[@]}"; do
  what=${rule%%|*}
  pattern=${rule#*|}
  while IFS= read -r hit; do
    echo "${hit#"$views"/}  ($what)"
    found=1
  done < <(grep -rnE --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.cc' -e "$pattern" "$views" | sort)
done

if ((found)); then
  echo "These lines of the views reach past the session; call a session verb instead." >&2
  exit 1
fi
echo "$(find "$views" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) | wc -l) files of the views use the session alone"
