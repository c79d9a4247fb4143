#!/usr/bin/env bash
# Checks the floor plan of src/ (README, "Layout"): a file includes only from
# its own folder and from the folders on lower floors. Prints every include
# that runs up or sideways and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A floor=(
    [core]=1 [store]=2 [base]=3 [widgets]=4 [list]=5 [crawler]=5 [item]=6
    [package]=7 [rules]=7 [recheck]=7 [download]=8 [app]=9 [cli]=9 [updater]=9
)
bad=0
while IFS=: read -r file _ include; do
    from=${file#src/}
    from=${from%%/*}
    to=$(sed -E 's|.*#include "([^/"]+)/.*|\1|' <<<"$include")
    [ "$to" = "$from" ] && continue
    if [ -z "${floor[$from]:-}" ] || [ -z "${floor[$to]:-}" ]; then
        echo "$file: folder without a floor: $include" >&2
        bad=1
    elif [ "${floor[$to]}" -ge "${floor[$from]}" ]; then
        echo "$file: $include runs up from floor ${floor[$from]} ($from) to ${floor[$to]} ($to)" >&2
        bad=1
    fi
done < <(grep -rnE '^#include "[a-z_]+/' src --include='*.h' --include='*.cpp')
if [ "$bad" = 0 ]; then echo "check_floors.sh: every include in src/ runs down"; fi
exit "$bad"
