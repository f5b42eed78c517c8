#!/usr/bin/env bash
# The bash completion of pgdta as bash runs it: COMP_WORDS and COMP_CWORD
# set, _pgdta called, COMPREPLY read. $1 is the program, $2 the completion.
set -uo pipefail
program=$(realpath "$1")
# shellcheck source=/dev/null
source "$2"
here=$(mktemp -d "${TMPDIR:-/tmp}/pgdta-completion-XXXXXX")
trap 'rm -rf "$here"' EXIT
cd "$here" || exit 1
touch payroll.db pay-rates.csv notes.txt
mkdir payments

failed=0
# expect "WANTED" WORD... : the completion of the last word, sorted, one line.
expect() {
  local wanted=$1
  shift
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _pgdta
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
  if [[ $got != "$wanted" ]]; then
    echo "FAIL: pgdta $*| offered '$got', not '$wanted'"
    failed=1
  fi
}

expect "serve settle" se
expect "schedule serve settle skip statement" s
expect "--date --db --dry-run" settle --d
expect "pay-rates.csv payments payroll.db" settle --db pay
expect "pay-rates.csv payments payroll.db" settle --db = pay
expect "notes.txt pay-rates.csv payments payroll.db" settle --db =
expect "csv json table" settle --db payroll.db --format ""
expect "json" loans --format = j
expect "CMP CPR" import --table C
expect "pay-rates.csv payments payroll.db" import --db payroll.db --table MNDC pay
expect "" settle --period ""
expect "" nosuch ""
exit $failed
