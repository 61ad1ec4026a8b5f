# Makes a man page from a program's --help: cmake -DPROGRAM=<path> -DNAME=<name>
# -DSUMMARY=<one line> -DVERSION=<version> -DOUTPUT=<file> -P ManPage.cmake
# The help text goes in as it reads on a terminal (no refilling), so the page stays right
# whatever shape the help takes.
foreach(var PROGRAM NAME SUMMARY VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(
  COMMAND ${PROGRAM} --help
  OUTPUT_VARIABLE help
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()

# roff: a backslash is an escape, a hyphen is a minus sign only when written \-, and a line
# that starts with a dot or a quote would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REPLACE "-" "\\-" summary "${SUMMARY}")
string(TOUPPER "${NAME}" title)

file(WRITE ${OUTPUT}.tmp
     ".TH ${title} 1 \"\" \"qor ${VERSION}\" \"User Commands\"\n"
     ".SH NAME\n${NAME} \\- ${summary}\n"
     ".SH DESCRIPTION\n.nf\n${help}.fi\n"
     ".SH SEE ALSO\n.BR qor (1),\n.BR qor\\-cli (1),\n.BR qor\\-sim (1)\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
