# Writes KVQWin's desktop entry from its template with the installed program
# and icon names, quoted and escaped as desktop entries require.
function(kvq_write_desktop_entry template program icon output)
  # A value escapes its backslashes.
  string(REPLACE "\\" "\\\\" icon_value "${icon}")
  # The program is one quoted argument of Exec: ", `, $ and \ take a
  # backslash, a field code's % is doubled, and then the value escapes its
  # backslashes again.
  set(arg "${program}")
  foreach(c "\\" "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" arg "${arg}")
  endforeach()
  string(REPLACE "%" "%%" arg "${arg}")
  string(REPLACE "\\" "\\\\" arg "${arg}")
  set(KVQ_DESKTOP_EXEC "\"${arg}\"")
  set(KVQ_DESKTOP_ICON "${icon_value}")
  configure_file("${template}" "${output}" @ONLY)
endfunction()
