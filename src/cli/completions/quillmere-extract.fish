# fish completion for quillmere-extract: the options, the values of
# --encoding and --output-encoding, the file of -o, and page files.

function __quillmere_extract_encodings
    printf '%s\t%s\n' utf-8 'UTF-8, the default' gbk GBK cp936 'GBK, another name' gb2312 'GBK, another name'
end

complete -c quillmere-extract -s p -l prefix -x -d 'What a record begins with (default http://)'
complete -c quillmere-extract -s m -l marker -x -d 'What a record contains and ends with, any letter case'
complete -c quillmere-extract -s w -l window -x -d 'Window length in bytes (default 50)'
complete -c quillmere-extract -l encoding -x -a '(__quillmere_extract_encodings)' -d 'Encoding of the page texts'
complete -c quillmere-extract -l output-encoding -x -a '(__quillmere_extract_encodings)' -d 'Encoding of the records printed or saved'
complete -c quillmere-extract -s j -l threads -x -d 'Scan threads (default 0: one per processor)'
complete -c quillmere-extract -l min -x -d 'Keep records longer than N (needs --max)'
complete -c quillmere-extract -l max -x -d 'Keep records shorter than N (needs --min)'
complete -c quillmere-extract -s u -l unique -d 'Print each distinct record once'
complete -c quillmere-extract -s H -l with-filename -d 'Start every line with the input name'
complete -c quillmere-extract -l no-filename -d 'Never start a line with the input name'
complete -c quillmere-extract -s c -l count -d 'Print the number of records of each input'
complete -c quillmere-extract -s 0 -l null -d 'End every line with NUL instead of a line break'
complete -c quillmere-extract -l json -d 'Print one JSON object a line'
complete -c quillmere-extract -s q -l quiet -d 'Print nothing; stop at the first record'
complete -c quillmere-extract -s o -l output -r -F -d 'Save the lines to FILE'
complete -c quillmere-extract -s h -l help -d 'Show the help and exit'
complete -c quillmere-extract -s V -l version -d 'Show the version and exit'
