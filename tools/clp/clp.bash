# bash completion for clp: its commands, each command's options and their values, and file
# names: for encode the pictures it reads, then clipboard files; elsewhere any file, since a
# clipboard file may have any name. Uses bash's own compgen only, without extglob.

# _clp_files WORD [GLOB...]: folders, to walk into, and the files matching any GLOB (every file
# without one).
_clp_files() {
  local IFS=$'\n' cur=$1 glob
  shift
  if [ $# -eq 0 ]; then
    COMPREPLY=($(compgen -f -- "$cur"))  # folders among them
  else
    COMPREPLY=($(compgen -d -- "$cur"))
  fi
  for glob; do
    COMPREPLY+=($(compgen -f -X "!$glob" -- "$cur"))
  done
  compopt -o filenames 2>/dev/null
}

_clp() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command="" word i
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --module) ((i++)) ;;
      info | decode | text | extract | encode) command=$word; break ;;
    esac
  done

  case $prev in
    --module) _clp_files "$cur" '*.so'; return ;;
    -o) COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --format) COMPREPLY=($(compgen -W 'png bmp' -- "$cur")); return ;;
    --compression) COMPREPLY=($(compgen -W 'fast default best' -- "$cur")); return ;;
    --bpp) COMPREPLY=($(compgen -W '1 4 8 16 24 32' -- "$cur")); return ;;
    --jobs | -j | --max-pixels) return ;;
  esac

  local options
  case $command in
    "") options='--module --help -h --version -V'
        if [[ $cur != -* ]]; then
          COMPREPLY=($(compgen -W 'info decode text extract encode' -- "$cur"))
          return
        fi ;;
    info) options='--json --jobs -j --module --help' ;;
    decode) options='-o --format -r --jobs -j --quiet --compression -n --no-clobber --json --module --help' ;;
    text) options='--crlf -o -r --jobs -j --quiet -n --no-clobber --json --module --help' ;;
    extract) options='-o -r --format --jobs -j --json --quiet -n --no-clobber --module --help' ;;
    encode) options='--bpp --max-pixels -o -n --no-clobber --json --module --help' ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $command in
    encode)
      # The picture first, then the clipboard file it becomes.
      local given=0
      for ((i = i + 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
          --bpp | --max-pixels | --module) ((i++)) ;;
          -*) ;;
          *) ((given++)) ;;
        esac
      done
      if ((given == 0)); then
        _clp_files "$cur" '*.[pP][nN][gG]' '*.[bB][mM][pP]' '*.[jJ][pP][gG]' '*.[jJ][pP][eE][gG]' '*.[gG][iI][fF]'
      else
        _clp_files "$cur" '*.[cC][lL][pP]'
      fi ;;
    *) _clp_files "$cur" ;;
  esac
}
complete -F _clp clp
