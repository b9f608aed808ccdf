# vestrel_desktop_entry(IN OUT PROGRAM): writes the desktop entry IN to OUT
# with PROGRAM, the installed program's path (or its bare name), as its Exec
# and VESTREL_WM_CLASS as its StartupWMClass. Run at configure time: the
# install only copies what it wrote.
function(vestrel_desktop_entry in out program)
  # A path with a character the entry's Exec key reserves is quoted as that
  # key asks: inside double quotes, a backslash before " ` $ and \; then the
  # value's own escape of a backslash, and % doubled.
  if(program MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
    set(program "\"${program}\"")
  endif()
  string(REPLACE "\\" "\\\\" program "${program}")
  string(REPLACE "%" "%%" program "${program}")
  set(VESTREL_EXEC "${program}")
  configure_file("${in}" "${out}" @ONLY)
endfunction()
