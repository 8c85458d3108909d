# bash completion for quarnel-ini: commands, options, files, and the
# sections and keys of the FILE on the line, which quarnel-ini itself lists.
# Installed as share/bash-completion/completions/quarnel-ini, where
# bash-completion finds it; or read it with `source`.
#
# Names from the file are matched and offered in the shell's quoted form
# (printf %q) and never expanded, so a name such as $(cmd) is only text.

_quarnel_ini_names() {
    # Offers each line of the command's output that begins with $cur.
    local name quoted
    while IFS= read -r name; do
        quoted=$(printf '%q' "$name")
        [[ $quoted == "$cur"* ]] && COMPREPLY+=("$quoted")
    done < <("$@" 2>/dev/null)
}

_quarnel_ini_dequote() {
    # Sets REPLY to the word as the shell will pass it: without its quotes
    # ('...' or "...") and backslashes. Nothing is expanded.
    local text=$1 character
    REPLY=
    case $text in
        \'*\') REPLY=${text:1:${#text}-2}; return ;;
        \"*\") text=${text:1:${#text}-2} ;;
    esac
    while [[ -n $text ]]; do
        character=${text:0:1}
        text=${text:1}
        if [[ $character == \\ && -n $text ]]; then
            character=${text:0:1}
            text=${text:1}
        fi
        REPLY+=$character
    done
}

_quarnel_ini() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local program=${COMP_WORDS[0]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        local word
        for word in get getint keys section sections exists dump check set delete merge --help --version; do
            [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
        done
        return 0
    fi
    local command=${COMP_WORDS[1]} options
    case $command in
        getint | keys | sections | exists) options='--dos --help' ;;
        get) options='--all --dos --help' ;;
        section) options='--sh --dos --help' ;;
        set) options='--if-value --if-absent --check --diff --json --changed-exit --wait --dos --help' ;;
        delete | merge) options='--check --diff --json --changed-exit --wait --dos --help' ;;
        dump) options='--sh --prefix --json --help' ;;
        check) options='--help' ;;
        *) return 0 ;;
    esac
    # Options come before the operands: the first operand or "--" ends them.
    local i=2 word dos=() operands=()
    local ended=
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $ended ]]; then
            case $word in
                --) ended=1; continue ;;
                --wait | --if-value | --prefix) ((i++)); continue ;;
                --d*) dos=(--dos); continue ;;
                -?*) continue ;;
            esac
        fi
        ended=1
        operands+=("$word")
    done
    if [[ -z $ended ]]; then
        local previous=${COMP_WORDS[COMP_CWORD - 1]}
        if [[ $previous == --wait || $previous == --if-value || $previous == --prefix ]]; then
            return 0
        fi
        if [[ $cur == -* ]]; then
            for word in $options; do
                [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
            done
            return 0
        fi
    fi
    local position=${#operands[@]} file section REPLY
    _quarnel_ini_dequote "${operands[0]-}"
    file=$REPLY
    [[ $file == "~/"* ]] && file=$HOME/${file#"~/"}
    _quarnel_ini_dequote "${operands[1]-}"
    section=$REPLY
    if ((position == 0)) || [[ $command == merge && $position == 1 ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
    fi
    case $command in
        sections | merge | dump | check) ;;
        *)
            local list=
            if ((position == 1)); then
                list=sections
            elif ((position == 2)) && [[ $command != section ]]; then
                list=keys
            elif ((position % 2 == 0)) && [[ $command == set ]]; then
                list=keys
            fi
            case $list in
                sections) _quarnel_ini_names "$program" sections "${dos[@]}" -- "$file" ;;
                keys) _quarnel_ini_names "$program" keys "${dos[@]}" -- "$file" "$section" ;;
            esac
            ;;
    esac
    return 0
}

complete -F _quarnel_ini quarnel-ini
