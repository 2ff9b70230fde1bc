# bash completion for orbitarium-compare: its options, and results files
# (.json) and folders of them (groups of runs) as its inputs.

_orbitarium_compare() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local IFS=$'\n'
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'-h\n--help\n--fail-if-slower=\n--threshold=\n--json\n--delivery=\n--delivery-frames=' -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return 0
    fi
    compopt -o filenames 2>/dev/null
    if [[ $cur == --delivery=* || $cur == --delivery-frames=* ]]; then
        COMPREPLY=($(compgen -P "${cur%%=*}=" -f -- "${cur#*=}"))
        return 0
    fi
    COMPREPLY=($(compgen -f -X '!*.@(json|JSON)' -- "$cur") $(compgen -d -- "$cur"))
}
shopt -s extglob 2>/dev/null
complete -F _orbitarium_compare orbitarium-compare
