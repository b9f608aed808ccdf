# Run by `cmake --install` (and so by CPack): writes the desktop entry with
# the program's installed path, which only the install knows. Given
# VESTREL_DESKTOP_IN, VESTREL_DESKTOP_OUT, VESTREL_WM_CLASS and
# VESTREL_BINDIR (relative to the prefix, or absolute).
if(IS_ABSOLUTE "${VESTREL_BINDIR}")
  set(program "${VESTREL_BINDIR}/vestrel")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${VESTREL_BINDIR}/vestrel")
endif()
# A path with a character the entry's Exec key reserves is quoted as that key
# asks: inside double quotes, a backslash before " ` $ and \; then the
# value's own escape of a backslash, and % doubled.
if(program MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
  set(program "\"${program}\"")
endif()
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "%" "%%" program "${program}")
set(VESTREL_EXEC "${program}")
configure_file("${VESTREL_DESKTOP_IN}" "${VESTREL_DESKTOP_OUT}" @ONLY)
