# bash completion for orbitarium-plot: its options, and results files and
# frame logs (.json, .csv) as its inputs, pictures (.png, .svg) for -o.

_orbitarium_plot() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local IFS=$'\n'
    case $prev in
        -o | --output)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -X '!*.@(png|svg|PNG|SVG)' -- "$cur") $(compgen -d -- "$cur"))
            return 0
            ;;
        --title)
            COMPREPLY=()
            return 0
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'-h\n--help\n-o\n--output\n--title' -- "$cur"))
        return 0
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X '!*.@(json|csv|JSON|CSV)' -- "$cur") $(compgen -d -- "$cur"))
}
shopt -s extglob 2>/dev/null
complete -F _orbitarium_plot orbitarium-plot
