# bash completion for orbitarium-observe: the options its --help lists (read
# from the program, so the completion follows it), file names for the
# options whose value is a FILE, the values of a "=a|b" list, and X
# displays for --x11.

_orbitarium_observe() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # The program being completed, when it is one by its name or path.
    local program=orbitarium-observe
    [[ ${COMP_WORDS[0]} == */orbitarium-observe ]] && program=${COMP_WORDS[0]}
    # The first column of each "  --name..." line: "--rate=HZ",
    # "--x11[=DISPLAY]", "--help, --version".
    local -a forms=()
    local line
    while IFS= read -r line; do
        [[ $line == "  --"* ]] || continue
        line=${line#  }
        line=${line%%  *}
        local -a parts
        IFS=', ' read -ra parts <<<"$line"
        forms+=("${parts[@]}")
    done < <("$program" --help 2>/dev/null)

    # A value: "--name=value" in one word, or, where COMP_WORDBREAKS splits
    # at "=", the words "--name" "=" "value".
    local option="" value="" prefix=""
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=} prefix="$option="
    elif [[ $cur == "=" && $prev == --* ]]; then
        option=$prev
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --* ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]} value=$cur
    fi
    if [[ -n $option ]]; then
        local form kind=""
        for form in "${forms[@]}"; do
            if [[ $form == "$option="* || $form == "$option[="* ]]; then
                kind=${form#"$option"}
                kind=${kind#[}
                kind=${kind#=}
                kind=${kind%]}
            fi
        done
        local IFS=$'\n'
        COMPREPLY=()
        case $kind in
            FILE)
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -P "$prefix" -f -- "$value"))
                ;;
            DISPLAY)
                local -a displays=()
                local socket
                for socket in /tmp/.X11-unix/X*; do
                    [[ -S $socket ]] && displays+=(":${socket#/tmp/.X11-unix/X}")
                done
                COMPREPLY=($(compgen -P "$prefix" -W "${displays[*]}" -- "$value"))
                ;;
            *"|"*) COMPREPLY=($(compgen -P "$prefix" -W "${kind//|/$'\n'}" -- "$value")) ;;
        esac
        return 0
    fi

    local -a words=()
    local form name
    for form in "${forms[@]}"; do
        name=${form%%[[=]*}
        if [[ $form == *"[="* ]]; then
            words+=("$name" "$name=")
        elif [[ $form == *=* ]]; then
            words+=("$name=")
        else
            words+=("$name")
        fi
    done
    local IFS=$'\n'
    COMPREPLY=($(compgen -W "${words[*]}" -- "$cur"))
    # "--results=" and the like wait for their value.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}

complete -F _orbitarium_observe orbitarium-observe
