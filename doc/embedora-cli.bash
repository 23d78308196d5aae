# bash completion for embedora-cli                                     -*- shell-script -*-

_embedora_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="encode decode b64-encode b64-decode audio video css page files-list help"
    local images='@(bmp|png|jpg|jpeg|jpe|jfif|ico|gif|tif|tiff|svg|webp|avif)'
    local command="" i positionals=0
    for ((i = 1; i < cword; i++)); do
        if [[ -z $command ]]; then
            [[ ${words[i]} != -* ]] && command=${words[i]}
        elif [[ ${words[i]} == -- ]]; then
            positionals=$((positionals + cword - i - 1))
            break
        elif [[ ${words[i]} != -* && ${words[i - 1]} != @(-o|--files-list|--png-background|--extra-css|--depfile|--cache|--cache-max|--format|--line-ends|--selector|--wav|--mp3|--ogg|--aac|--mp4|--webm|--width|--height|--poster|--preload) ]]; then
            positionals=$((positionals + 1))
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    case $prev in
        -o | --files-list | --extra-css | --depfile)
            _filedir
            return
            ;;
        --cache)
            _filedir -d
            return
            ;;
        --poster)
            _filedir "$images"
            return
            ;;
        --wav | --mp3 | --ogg | --aac | --mp4 | --webm)
            _filedir
            return
            ;;
        --preload)
            COMPREPLY=($(compgen -W 'auto metadata none' -- "$cur"))
            return
            ;;
        --format)
            if [[ $command == page ]]; then
                COMPREPLY=($(compgen -W 'css' -- "$cur"))
            else
                COMPREPLY=($(compgen -W 'css vars scss json' -- "$cur"))
            fi
            return
            ;;
        --line-ends)
            COMPREPLY=($(compgen -W 'lf crlf' -- "$cur"))
            return
            ;;
        --png-background | --width | --height | --warn-size | --max-size | --selector | --cache-max)
            return
            ;;
    esac

    local options="-h --help"
    case $command in
        encode | decode | b64-encode | b64-decode | files-list) options+=" -o" ;;
        audio) options+=" --wav --mp3 --ogg --aac --no-controls --autoplay --loop --muted --preload --page -o" ;;
        video) options+=" --ogg --mp4 --webm --width --height --poster --no-controls --autoplay --loop --muted --preload --page -o" ;;
        css) options+=" --files-list --png-background --extra-css --skip-missing --svg-base64 --optimize --warn-size --max-size --verbose --retina --format --line-ends --selector -o --depfile --watch --cache --cache-max" ;;
        page) options+=" --files-list --png-background --extra-css --skip-missing --svg-base64 --optimize --warn-size --max-size --verbose --retina --format --line-ends -o --depfile --watch --cache --cache-max" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    case $command in
        encode | decode)
            ((positionals == 0)) && COMPREPLY=($(compgen -W 'base64 url hex' -- "$cur"))
            ;;
        b64-encode)
            _filedir
            ;;
        b64-decode)
            _filedir '@(b64|txt)'
            ;;
        css | page | files-list)
            _filedir "$images"
            ;;
        help)
            ((positionals == 0)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            ;;
    esac
} &&
    complete -F _embedora_cli embedora-cli

# ex: filetype=sh
