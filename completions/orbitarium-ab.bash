# bash completion for orbitarium-ab: its options, folders for --output and
# programs for --orbitarium. Its other arguments are whole command lines,
# quoted, which it leaves to the user.

_orbitarium_ab() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local IFS=$'\n'
    case $prev in
        -o)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return 0
            ;;
    esac
    case $cur in
        --output=* | --orbitarium=*)
            local option=${cur%%=*} value=${cur#*=}
            compopt -o filenames 2>/dev/null
            if [[ $option == --output ]]; then
                COMPREPLY=($(compgen -d -P "$option=" -- "$value"))
            else
                COMPREPLY=($(compgen -f -P "$option=" -- "$value"))
            fi
            return 0
            ;;
        -*)
            COMPREPLY=($(compgen -W $'-h\n--help\n--runs=\n--until=\n--max-runs=\n--max-time=\n--warmup=\n--duration=\n-o\n--output=\n--force\n--orbitarium=\n--seed=\n--fail-if-slower=\n--threshold=\n--json' -- "$cur"))
            [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
            return 0
            ;;
    esac
    COMPREPLY=()
}
complete -F _orbitarium_ab orbitarium-ab
