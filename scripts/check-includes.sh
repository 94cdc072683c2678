#!/usr/bin/env bash
# Checks every quoted #include of the sources under src/ against the include table of
# src/README.md. A file may include its own folder and that folder's sub-folders, the other
# folders of its row, and the rows its "may include" column names: a folder names its row,
# a product (platform, darezeva, kelv) names all its rows, "everything above" names every
# row before it, and "libc" or an empty cell names none of ours. A section without a
# "may include" column (platform) is one folder that includes only itself.
# Prints each include that breaks the table and exits 1 when there is one.
#   scripts/check-includes.sh [root]   (default: the repository this script is in)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

readme=src/README.md
[[ -f $readme ]] || { echo "check-includes: no $readme" >&2; exit 2; }

# One line per quoted include: including file, line, the included file relative to src/
# (or "?" when it names no file), the text as written. An include is looked up next to
# the including file first, as the compiler does, then under src/.
includes=$(
  grep -rnE --include='*.h' --include='*.cc' --include='*.c' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' src |
    while IFS=: read -r file line text; do
      inc=${text#*\"}
      inc=${inc%%\"*}
      dir=$(dirname "${file#src/}")
      if [[ -f "src/$dir/$inc" ]]; then
        target=$(realpath -m --relative-to=src "src/$dir/$inc")
      elif [[ -f "src/$inc" ]]; then
        target=$(realpath -m --relative-to=src "src/$inc")
      else
        target="?"
      fi
      printf '%s\t%s\t%s\t%s\n' "$file" "$line" "$target" "$inc"
    done
)

awk -F'\t' -v readme="$readme" '
function trim(s) { gsub(/^[[:space:]`]+|[[:space:]`]+$/, "", s); return s }
function addRow(members, allowed,   n, parts, i, m) {
  rows++
  rowMembers[rows] = ""
  rowName[rows] = ""
  n = split(members, parts, ",")
  for (i = 1; i <= n; i++) {
    m = trim(parts[i])
    if (m == "") continue
    sub(/\/$/, "", m)
    m = (m == section ? m : section "/" m)
    rowMembers[rows] = rowMembers[rows] " " m
    rowName[rows] = rowName[rows] (rowName[rows] == "" ? "" : ", ") m
    rowOf[m] = rows
  }
  rowAllowed[rows] = allowed
}
function endSection() { if (pending != "") { addRow(pending, ""); pending = "" } }
# The row of a folder or file (relative to src/), 0 when the table has none.
function rowFor(path,   dir) {
  if (path in rowOf) return rowOf[path]
  dir = path
  sub(/\/[^\/]*$/, "", dir)
  if (dir != path && (dir in rowOf)) return rowOf[dir]
  return 0
}
# Whether the "may include" entry `entry` of row `r` names row `t`.
function names(entry, r, t,   n, parts, i) {
  if (entry == "everything above") return t < r
  if (entry == "libc" || entry == "") return 0
  n = split(rowMembers[t], parts, " ")
  for (i = 1; i <= n; i++) {
    if (parts[i] == entry) return 1
    if (entry !~ /\// && index(parts[i], entry "/") == 1) return 1
  }
  return 0
}
function mayInclude(r, t,   n, parts, i) {
  if (r == t) return 1
  n = split(rowAllowed[r], parts, ",")
  for (i = 1; i <= n; i++) if (names(trim(parts[i]), r, t)) return 1
  return 0
}
FNR == NR {
  if ($0 ~ /^## `[a-z]+\/`/) {
    endSection()
    section = $0
    sub(/^## `/, "", section)
    sub(/\/`.*/, "", section)
    pending = section
    inTable = 0
    next
  }
  if ($0 !~ /^\|/) { inTable = 0; next }
  ncell = split($0, cell, "|")
  if (!inTable) {
    folderCol = 0; allowCol = 0
    for (i = 2; i < ncell; i++) {
      h = trim(cell[i])
      if (h == "folder") folderCol = i
      if (h == "may include") allowCol = i
    }
    inTable = 1
    if (folderCol && allowCol) pending = ""
    next
  }
  if ($0 ~ /^\|[-| ]+\|$/ || !folderCol || !allowCol) next
  addRow(cell[folderCol], trim(cell[allowCol]))
  next
}
FNR == 1 && !checkedTable {
  endSection()
  checkedTable = 1
  # Every entry of a "may include" column must name a row.
  for (r = 1; r <= rows; r++) {
    n = split(rowAllowed[r], parts, ",")
    for (i = 1; i <= n; i++) {
      e = trim(parts[i])
      if (e == "" || e == "libc" || e == "everything above") continue
      found = 0
      for (t = 1; t <= rows && !found; t++) if (names(e, r, t)) found = 1
      if (!found) {
        printf "check-includes: %s: \"%s\" (may include of %s) names no folder of the table\n", readme, e, rowName[r]
        bad++
      }
    }
  }
}
$0 == "" { next }
{
  file = $1; line = $2; target = $3; written = $4
  from = file
  sub(/^src\//, "", from)
  fromDir = from
  sub(/\/[^\/]*$/, "", fromDir)
  r = rowFor(from)
  if (!r) {
    if (!(fromDir in reportedFolder)) {
      printf "check-includes: %s: its folder %s is not in the table of %s\n", file, fromDir, readme
      reportedFolder[fromDir] = 1
      bad++
    }
    next
  }
  if (target == "?") {
    printf "check-includes: %s:%s: \"%s\" names no file under src/\n", file, line, written
    bad++
    next
  }
  targetDir = target
  sub(/\/[^\/]*$/, "", targetDir)
  # A folder of the table sees itself and its sub-folders (a file listed on its own, such
  # as main.cc, only what its row allows).
  if ((fromDir in rowOf) && (targetDir == fromDir || index(targetDir, fromDir "/") == 1)) next
  t = rowFor(target)
  if (!t) {
    printf "check-includes: %s:%s: \"%s\" is in %s, which the table of %s does not list\n", file, line, written, targetDir, readme
    bad++
    next
  }
  if (!mayInclude(r, t)) {
    printf "check-includes: %s:%s: \"%s\" is in %s (row %s), which %s may not include (its row allows: %s)\n", file, line, written, targetDir, rowName[t], fromDir, (rowAllowed[r] == "" ? "nothing" : rowAllowed[r])
    bad++
  }
}
END {
  if (!checkedTable) endSection()
  if (rows == 0) { print "check-includes: no include table in " readme; exit 2 }
  exit bad ? 1 : 0
}
' "$readme" - <<<"$includes"
