# bash completion for orbitarium: its options, window sizes for -w and
# --client-size, the
# values of --frame-end, --frame-log-format, --window-system, --swap-interval
# and --info, and file names for --results and --frame-log.

_orbitarium() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local sizes="640x480 800x600 1024x768 1280x720 1280x1024 1366x768 1600x900 1920x1080
                 1920x1200 2560x1440 3840x2160"
    # -? is left out: unquoted, a shell takes it for a pattern.
    local single="-h -fs -i -ic -l -m -p -s -f -bt -w"
    local long="--help --version --summary --results= --frame-log= --frame-log-format= --warmup=
                --duration= --info --list-devices --swap-interval= --frame-end= --window-system=
                --device= --client-size= --frame-marker --breakdown --validate
                --presentation --count-pixels"

    # A long option's value: "--name=value" in one word, or, where
    # COMP_WORDBREAKS splits at "=", the words "--name" "=" "value".
    local option="" value="" prefix=""
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=} prefix="$option="
    elif [[ $cur == "=" && $prev == --* ]]; then
        option=$prev
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --* ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]} value=$cur
    fi
    if [[ -n $option ]]; then
        local IFS=$'\n'
        case $option in
            --frame-end) COMPREPLY=($(compgen -P "$prefix" -W $'swap\nfinish\nreadpixels' -- "$value")) ;;
            --frame-log-format) COMPREPLY=($(compgen -P "$prefix" -W $'csv\nmangohud' -- "$value")) ;;
            --window-system) COMPREPLY=($(compgen -P "$prefix" -W $'x11\nwayland\noffscreen' -- "$value")) ;;
            --swap-interval) COMPREPLY=($(compgen -P "$prefix" -W $'0\n1\n2' -- "$value")) ;;
            --info) COMPREPLY=($(compgen -P "$prefix" -W brief -- "$value")) ;;
            --client-size) COMPREPLY=($(compgen -P "$prefix" -W "${sizes//[[:space:]]/$'\n'}" -- "$value")) ;;
            --results | --frame-log)
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -P "$prefix" -f -- "$value"))
                ;;
            *) COMPREPLY=() ;;
        esac
        return 0
    fi

    # Single-dash options match by prefix and without regard to case, and
    # -w, -p, -f and -bt take the next argument.
    local previous=${prev,,}
    if [[ $previous == -w* ]]; then
        COMPREPLY=($(compgen -W "$sizes" -- "$cur"))
        return 0
    fi
    if [[ $previous == -p* || $previous == -bt* || ($previous == -f* && $previous != -fs) ]]; then
        COMPREPLY=()
        return 0
    fi

    COMPREPLY=($(compgen -W "$single $long" -- "$cur"))
    # "--results=" and the like wait for their value.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}

complete -F _orbitarium orbitarium
