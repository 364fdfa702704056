# fish completion for zivore-cli. Installed as
# share/fish/vendor_completions.d/zivore-cli.fish, where fish loads it the
# first time zivore-cli is completed.

# Sources and destinations: .obj and .OBJ files, and folders to go into.
function __zivore_cli_models
    set -l token (commandline -ct)
    for path in $token*
        if test -d $path
            echo $path/
        else if string match -q -r '\.(obj|OBJ)$' -- $path
            echo $path
        end
    end
end

# True when --enlarge or --reduce, or --from or --to, is among the words
# before the cursor: the mode options then exclude each other.
function __zivore_cli_mode_given
    for word in (commandline -opc)[2..-1]
        switch $word
            case -e --enlarge -r --reduce --from --to '--from=*' '--to=*'
                return 0
        end
    end
    return 1
end

complete -c zivore-cli -f -a '(__zivore_cli_models)'
complete -c zivore-cli -s e -l enlarge -n 'not __zivore_cli_mode_given' -d 'Multiply by the scale value (default)'
complete -c zivore-cli -s r -l reduce -n 'not __zivore_cli_mode_given' -d 'Multiply by the reciprocal of the scale value'
complete -c zivore-cli -s s -l scale -x -d 'The scale value (default 100)'
complete -c zivore-cli -l from -x -a 'm cm mm in ft pnu pnu4' -d 'The unit SOURCE is measured in'
complete -c zivore-cli -l to -x -a 'm cm mm in ft pnu pnu4' -d 'The unit of the destination'
complete -c zivore-cli -s o -l output-dir -x -a '(__fish_complete_directories)' -d 'Convert every SOURCE into this folder'
complete -c zivore-cli -l threads -x -d 'Convert a large source on N threads'
complete -c zivore-cli -l info -d 'Write nothing; show the vertex count and extents'
complete -c zivore-cli -l json -d 'With --info: one JSON document'
complete -c zivore-cli -l up -x -a 'z:y y:z' -d 'Turn a Z-up model Y-up (z:y) or back (y:z)'
complete -c zivore-cli -l mirror -x -a 'x y z' -d 'Negate an axis and reverse the corners of the faces'
complete -c zivore-cli -l centre -d 'Move the middle of the extent to 0'
complete -c zivore-cli -l center -d 'Move the middle of the extent to 0'
complete -c zivore-cli -l ground -d 'Move the model so that its smallest y is 0'
complete -c zivore-cli -l fit -x -d 'Scale so that the extent along AXIS becomes LENGTH'
complete -c zivore-cli -l decimal -d 'Exact decimal numbers, rounded once to 15 significant digits'
complete -c zivore-cli -l digits -x -d 'With --decimal: the significant digits, 1 to 34'
complete -c zivore-cli -l picture -r -F -d 'With --info: draw the model into a .png or .svg file'
complete -c zivore-cli -l recursive -d 'Walk the folders among the sources'
complete -c zivore-cli -l follow-links -d 'With --recursive: walk symbolic links to folders too'
complete -c zivore-cli -l in-place -d 'Replace each source by its converted copy'
complete -c zivore-cli -l backup -x -d 'With --in-place: keep the original as SOURCE and this suffix'
complete -c zivore-cli -l no-materials -d 'Take no .mtl files or textures along'
complete -c zivore-cli -l force -d 'Replace material files that differ'
complete -c zivore-cli -s q -l quiet -d 'No notice of a completed conversion, no progress'
complete -c zivore-cli -l bell -d 'Ring the bell after each completed conversion'
complete -c zivore-cli -s h -l help -d 'Show the help and exit'
complete -c zivore-cli -s V -l version -d 'Show the version and exit'
