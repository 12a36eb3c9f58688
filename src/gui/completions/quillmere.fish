# fish completion for quillmere: the subcommand batch with its options, the
# values of --on-check and the files of -k, -o and --csv; the window's --help
# and --version.

set -l batch '__fish_seen_subcommand_from batch'
complete -c quillmere -n __fish_use_subcommand -f -a batch -d 'A batch of searches without a window'
complete -c quillmere -n __fish_use_subcommand -l help -d 'Show the help and exit'
complete -c quillmere -n __fish_use_subcommand -l version -d 'Show the version and exit'
complete -c quillmere -n $batch -s k -l keywords -r -F -d 'One search a line (- reads standard input)'
complete -c quillmere -n $batch -s n -l pages -x -d 'Result pages per keyword (default 1)'
complete -c quillmere -n $batch -s i -l interval -x -d 'Seconds between requests, MIN,MAX (default 3,6)'
complete -c quillmere -n $batch -s p -l prefix -x -d 'What a record begins with (default http://)'
complete -c quillmere -n $batch -s m -l marker -x -d 'What a record contains (default taobao.com)'
complete -c quillmere -n $batch -s w -l window -x -d 'Window length in bytes (default 50)'
complete -c quillmere -n $batch -l skip-repeats -d 'Leave out a record already found in this run'
complete -c quillmere -n $batch -l new-only -d 'Keep only records the record library did not hold'
complete -c quillmere -n $batch -s o -l output -r -F -d 'The records as text, one a line'
complete -c quillmere -n $batch -l csv -r -F -d 'The records as CSV'
complete -c quillmere -n $batch -l json -d 'One JSON object per record on standard output'
complete -c quillmere -n $batch -l on-check -x -a 'stop wait wait=30' -d 'At the security check: stop, or wait'
complete -c quillmere -n $batch -l resume -d 'Go on with the last unattended run that did not end'
complete -c quillmere -n $batch -l settings -d 'Start from the values the window remembers'
complete -c quillmere -n $batch -s q -l quiet -d 'No progress'
complete -c quillmere -n $batch -s h -l help -d 'Show the help and exit'
