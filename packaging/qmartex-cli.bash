# Bash completion for qmartex-cli: commands, options, group names and the
# values of --status, --type and --version. The commands, the options and the
# values spelled as choices (--status all|done|todo) come from the program's
# own help, the group names from `qmartex-cli groups`.

# Adds the lines of standard input that start with $cur to COMPREPLY, quoted
# for the shell. Never passes them through compgen -W, which would expand
# what a line holds.
_qmartex_cli_match()
{
    local line
    while IFS= read -r line; do
        [[ -n $line && $line == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
    done
}

_qmartex_cli_words()
{
    _qmartex_cli_match < <(printf '%s\n' "$@")
}

# Runs in this shell (not in a pipe's subshell), so that COMPREPLY stays.
_qmartex_cli_groups()
{
    _qmartex_cli_match < <("$program" "${global[@]}" groups 2>/dev/null | cut -f2-)
}

_qmartex_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]}
    local -a global=()
    local cmd="" cmdAt=0 i
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --home | --config)
            global+=("${COMP_WORDS[i]}" "${COMP_WORDS[i + 1]}")
            ((i++))
            ;;
        --home=* | --config=*) global+=("${COMP_WORDS[i]}") ;;
        -*) ;;
        *)
            cmd=${COMP_WORDS[i]}
            cmdAt=$i
            break
            ;;
        esac
    done

    # A value that the command's help spells as choices ("--status all|done|todo").
    if [[ -n $cmd && $prev =~ ^--[a-z-]+$ ]]; then
        local choices
        local -a values
        choices=$("$program" help "$cmd" 2>/dev/null | sed -n "s/^  $prev \([^ ]*|[^ ]*\) .*/\1/p")
        if [[ -n $choices ]]; then
            IFS='|' read -ra values <<<"$choices"
            _qmartex_cli_words "${values[@]}"
            return
        fi
    fi

    case $prev in
    --home)
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    --config | --out | --keywords-file)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --type)
        _qmartex_cli_words 0 1 2 3 4
        return
        ;;
    --version)
        return
        ;;
    --group | --to)
        _qmartex_cli_groups
        return
        ;;
    --shop | --keyword | --slow)
        return
        ;;
    esac

    local commands
    commands=$("$program" help 2>/dev/null | sed -n '/^命令:/,/^[^ ]/s/^  \([a-z-]*\) .*/\1/p')
    if [[ -z $cmd ]]; then
        if [[ $cur == -* ]]; then
            _qmartex_cli_words --home --config --version --help
        else
            _qmartex_cli_match < <(printf '%s\nhelp\n' "$commands")
        fi
        return
    fi
    if [[ $cmd == help ]]; then
        ((COMP_CWORD == cmdAt + 1)) && _qmartex_cli_match < <(printf '%s\n' "$commands")
        return
    fi
    if [[ $cur == -* ]]; then
        _qmartex_cli_match < <("$program" help "$cmd" 2>/dev/null | sed -n 's/^  \(--[a-z-]*\).*/\1/p'; echo --help)
        return
    fi
    case $cmd in
    groups)
        if ((COMP_CWORD == cmdAt + 1)); then
            _qmartex_cli_words list add rename delete
        elif [[ ${COMP_WORDS[cmdAt + 1]} == rename && COMP_CWORD -eq cmdAt+2 ]] ||
            [[ ${COMP_WORDS[cmdAt + 1]} == delete ]]; then
            _qmartex_cli_groups
        fi
        ;;
    export | add-links)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        ;;
    esac
}

complete -F _qmartex_cli qmartex-cli
