# bash completion for pgdta: command names, each command's options, the
# choices of an option that has them, and file names where a file goes.
# The program itself says what may come next (pgdta __complete), so this
# file knows no command or option by name.

_pgdta() {
  ((COMP_CWORD > 0)) || return
  local program=${COMP_WORDS[0]}
  # shellcheck disable=SC2088 # the word as typed, its tilde not expanded
  [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
  # bash splits --db=FILE at the '=': the word after it is the option's value.
  local words=() word i
  for ((i = 1; i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]-}
    if [[ $word == "=" ]] && ((${#words[@]} > 0)) && [[ ${words[-1]} == --* ]]; then
      ((i == COMP_CWORD)) && words+=("")
      continue
    fi
    words+=("$word")
  done
  local current=${words[-1]}

  local offer
  offer=$("$program" __complete -- "${words[@]}" 2> /dev/null) || return
  local kind=${offer%%$'\n'*}
  COMPREPLY=()
  case $kind in
    files)
      compopt -o filenames 2> /dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$current")
      ;;
    dirs)
      compopt -o filenames 2> /dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$current")
      ;;
    words)
      [[ $offer == *$'\n'* ]] && mapfile -t COMPREPLY <<< "${offer#*$'\n'}"
      ;;
  esac
}

complete -F _pgdta pgdta
