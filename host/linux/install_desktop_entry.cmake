# Writes the desktop entry at installation time, when the prefix is known.
# Set by the install step: MELORUN_DESKTOP_TEMPLATE, MELORUN_INSTALL_DIR and
# MELORUN_INSTALL_DATADIR (each relative to the prefix unless absolute) and
# PROJECT_VERSION; CMAKE_INSTALL_PREFIX and DESTDIR are the installation's.

function(melorun_under_prefix out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

melorun_under_prefix(program_dir "${MELORUN_INSTALL_DIR}")
melorun_under_prefix(data_dir "${MELORUN_INSTALL_DATADIR}")
set(program "${program_dir}/melorun")

# Exec: the program path as one quoted argument. Inside the quotes ", `, $
# and \ take a backslash; the key-file format then doubles every backslash;
# a literal % is written %%.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(MELORUN_INSTALLED_PROGRAM "\"${quoted}\"")

set(entry "$ENV{DESTDIR}${data_dir}/applications/melorun.desktop")
configure_file("${MELORUN_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
message(STATUS "Installing: ${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
