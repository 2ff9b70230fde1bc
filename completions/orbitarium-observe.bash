# bash completion for orbitarium-observe: the options its --help lists (read
# from the program, so the completion follows it), file names for the
# options whose value is a FILE, the values of a "=a|b" list or of a value
# whose description lists its names ("NAME  a, b or c"), and X displays for
# --x11.

# The names a value's description lists ("libvncclient, tigervnc-auto, zrle
# or lossless (...); ..."), one a line; nothing when it lists none.
_orbitarium_observe_listed() {
    local text=$1
    while [[ $text == *"("*")"* ]]; do
        text="${text%%(*}${text#*)}"
    done
    text=${text%%;*}
    text=${text// or /,}
    local -a items=() listed=()
    IFS=',' read -ra items <<<"$text"
    local item
    for item in "${items[@]}"; do
        item="${item#"${item%%[![:space:]]*}"}"
        item="${item%"${item##*[![:space:]]}"}"
        [[ $item =~ ^[a-z0-9][a-z0-9.-]*$ ]] || return 0
        listed+=("$item")
    done
    ((${#listed[@]} >= 2)) && printf '%s\n' "${listed[@]}"
    return 0
}

_orbitarium_observe() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # The program being completed, when it is one by its name or path.
    local program=orbitarium-observe
    [[ ${COMP_WORDS[0]} == */orbitarium-observe ]] && program=${COMP_WORDS[0]}
    # The first column of each "  --name..." line: "--rate=HZ",
    # "--x11[=DISPLAY]", "--help, --version"; and its description, with the
    # lines that continue it.
    local -a forms=() descriptions=()
    local line open=""
    while IFS= read -r line; do
        if [[ $line == "  --"* ]]; then
            line=${line#  }
            local first=${line%%  *} rest=""
            [[ $line == *"  "* ]] && rest=${line#*  }
            rest="${rest#"${rest%%[![:space:]]*}"}"
            local -a parts
            IFS=', ' read -ra parts <<<"$first"
            local part
            for part in "${parts[@]}"; do
                forms+=("$part")
                descriptions+=("$rest")
            done
            open=1
        elif [[ -n $open && $line == "    "* ]]; then
            line="${line#"${line%%[![:space:]]*}"}"
            descriptions[${#descriptions[@]} - 1]+=" $line"
        else
            open=""
        fi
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
        local index kind="" description=""
        for index in "${!forms[@]}"; do
            local form=${forms[index]}
            if [[ $form == "$option="* || $form == "$option[="* ]]; then
                kind=${form#"$option"}
                kind=${kind#[}
                kind=${kind#=}
                kind=${kind%]}
                description=${descriptions[index]}
            fi
        done
        local IFS=$'\n'
        COMPREPLY=()
        case $kind in
            "") ;;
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
            *)
                local listed
                listed=$(_orbitarium_observe_listed "$description")
                [[ -n $listed ]] && COMPREPLY=($(compgen -P "$prefix" -W "$listed" -- "$value"))
                ;;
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
