#!/usr/bin/env bash
# Drives scripts/check-includes.sh over small trees of its own: a clean tree passes, and
# each way of breaking the table fails with a line that names the include.
#   tests/scripts/check_includes_test.sh <repository root>
set -uo pipefail
repo=$(realpath "${1:?repository root}")
check="$repo/scripts/check-includes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A fresh tree: platform/, then the product app/ with low/, mid/ (and mid/sub/), top.cc.
fresh() {
  rm -rf "$work/t" && mkdir -p "$work/t/src"/{platform,app/low,app/mid/sub}
  cat >"$work/t/src/README.md" <<'TABLE'
# Source map

## `platform/` — the base

| header | holds |
|---|---|
| `p.h` | a base header |

## `app/` — the product

| folder | namespace | job | may include |
|---|---|---|---|
| `low/` | `app::low` | the bottom | platform |
| `mid/`, `mid/sub/` | `app::mid` | the middle | platform, app/low |
| `top.cc` | | the program | everything above |
TABLE
  printf '#pragma once\n' >"$work/t/src/platform/p.h"
  printf '#include "platform/p.h"\n#include <string>\n' >"$work/t/src/platform/p.cc"
  printf '#pragma once\n#include "platform/p.h"\n' >"$work/t/src/app/low/l.h"
  printf '#include "l.h"\n#include "app/low/l.h"\n' >"$work/t/src/app/low/l.c"
  printf '#pragma once\n#include "app/low/l.h"\n#include "app/mid/sub/s.h"\n' >"$work/t/src/app/mid/m.h"
  printf '#pragma once\n#include "app/mid/m.h"\n' >"$work/t/src/app/mid/sub/s.h"
  printf '#include "app/mid/m.h"\n#include "platform/p.h"\n' >"$work/t/src/app/top.cc"
}

# expect <label> <exit status> [text the output must hold]
expect() {
  local label=$1 want=$2 text=${3:-} out rc
  out=$("$check" "$work/t" 2>&1)
  rc=$?
  if [[ $rc -ne $want ]]; then
    echo "FAIL $label: exit status $rc, expected $want; output:"$'\n'"$out"
    failures=$((failures + 1))
  elif [[ -n $text && $out != *"$text"* ]]; then
    echo "FAIL $label: output lacks \"$text\"; output:"$'\n'"$out"
    failures=$((failures + 1))
  else
    echo "ok   $label"
  fi
}

fresh
expect "a tree that keeps the table" 0

fresh
printf '#include "app/mid/m.h"\n' >>"$work/t/src/app/low/l.c"
expect "an include up the table" 1 \
  'src/app/low/l.c:3: "app/mid/m.h" is in app/mid (row app/mid, app/mid/sub), which app/low may not include (its row allows: platform)'

fresh
printf '#include "app/low/l.h"\n' >>"$work/t/src/platform/p.cc"
expect "the base including the product" 1 'src/platform/p.cc:3: "app/low/l.h"'

fresh
printf '#include "app/top.cc"\n' >>"$work/t/src/app/mid/sub/s.h"
expect "a folder including a file listed on its own" 1 'src/app/mid/sub/s.h:3: "app/top.cc"'

fresh
mkdir -p "$work/t/src/app/other" && printf '#include "platform/p.h"\n' >"$work/t/src/app/other/o.cc"
expect "a folder the table does not list" 1 'its folder app/other is not in the table'

fresh
printf '#include "app/gone.h"\n' >>"$work/t/src/app/top.cc"
expect "an include of no file" 1 'src/app/top.cc:3: "app/gone.h" names no file under src/'

fresh
sed -i 's/| platform, app\/low |/| platform, app\/lw |/' "$work/t/src/README.md"
expect "a may-include entry that names nothing" 1 '"app/lw" (may include of app/mid, app/mid/sub) names no folder'

rm -rf "$work/t" && mkdir -p "$work/t" && cp -r "$repo/src" "$work/t/src"
expect "the repository's own sources" 0

exit $((failures > 0))
