# bash completion for orbitarium-sweep: its options, folders for --output,
# programs for --orbitarium, sweep documents for --compare, and after "--"
# the options of orbitarium itself (through orbitarium's own completion).

_orbitarium_sweep() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local long="--help --sizes= --polygons= --point-duration= --warmup= --repeat= --until= --max-time= --keep-unreliable --output=
                --force --orbitarium= --seed= --no-breakdown --no-pictures
                --around= --compare --predict"

    # After "--" the words are orbitarium's.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == "--" ]]; then
            if ! declare -F _orbitarium >/dev/null; then
                declare -F __load_completion >/dev/null && __load_completion orbitarium
            fi
            if declare -F _orbitarium >/dev/null; then
                _orbitarium orbitarium "$cur" "$prev"
            else
                COMPREPLY=()
            fi
            return 0
        fi
    done

    # A value: "--name=value" in one word, or, where COMP_WORDBREAKS splits
    # at "=", the words "--name" "=" "value"; -o and --compare take the next word.
    local option="" value="" prefix=""
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=} prefix="$option="
    elif [[ $cur == "=" && $prev == --* ]]; then
        option=$prev
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --* ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]} value=$cur
    elif [[ $prev == -o || $prev == --compare ||
            (COMP_CWORD -gt 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --compare) ]]; then
        option=$prev value=$cur
        [[ $prev != -o ]] && option=--compare
    fi
    if [[ -n $option ]]; then
        local IFS=$'\n'
        case $option in
            --output | -o)
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -P "$prefix" -d -- "$value"))
                ;;
            --orbitarium)
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -P "$prefix" -f -- "$value"))
                ;;
            --compare)
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -d -- "$value") $(compgen -f -X '!*.json' -- "$value"))
                ;;
            --sizes) COMPREPLY=($(compgen -P "$prefix" -W $'256x192,512x384,1024x768\n320x240,640x480,1280x960' -- "$value")) ;;
            --around) COMPREPLY=($(compgen -P "$prefix" -W $'640x480,20000\n256x192,40000' -- "$value")) ;;
            --polygons) COMPREPLY=($(compgen -P "$prefix" -W $'1000,10000,62464,150000,250000' -- "$value")) ;;
            *) COMPREPLY=() ;;
        esac
        return 0
    fi

    COMPREPLY=($(compgen -W "-h -o -- $long" -- "$cur"))
    # "--sizes=" and the like wait for their value.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}

complete -F _orbitarium_sweep orbitarium-sweep
