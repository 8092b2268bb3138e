# Writes a manual page (roff, section 1) from a program's --help text:
#
#   cmake -DPROGRAM=path/to/program -DNAME=program -DVERSION=1.2.3 -DOUTPUT=program.1.gz
#         -P ManPage.cmake
#
# or, for a program without --help, from a text file in the same layout (-DTEXT=file instead
# of -DPROGRAM). -DRUNNER=emulator runs the program through it (a program of a cross build).
#
# The help text is laid out like a manual page already, and this turns that layout into roff:
#   - a line of capitals alone (NAME, SYNOPSIS, EXIT STATUS) starts a section;
#   - "name - summary" in NAME becomes the line that whatis and apropos read;
#   - SYNOPSIS and EXAMPLES are kept line for line;
#   - a line indented by 4 that starts with "-" (an option) or with a number and then text
#     (an exit status) starts a tagged item, whose text is indented by 8;
#   - other lines are running text, and a blank line ends a paragraph.
# The page is compressed with gzip when OUTPUT ends in .gz.

cmake_policy(VERSION 3.25)

foreach(variable NAME VERSION OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "ManPage.cmake needs -D${variable}=...")
  endif()
endforeach()

if(DEFINED TEXT)
  file(READ "${TEXT}" help)
elseif(DEFINED PROGRAM)
  execute_process(COMMAND ${RUNNER} "${PROGRAM}" --help
    OUTPUT_VARIABLE help
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "'${PROGRAM} --help' failed (${status}): no manual page")
  endif()
else()
  message(FATAL_ERROR "ManPage.cmake needs -DPROGRAM=... or -DTEXT=...")
endif()

# CMake lists split on ";", group on brackets and escape with backslashes: keep all three out
# of the list, put back below.
string(REPLACE "\\" "@BACKSLASH@" help "${help}")
string(REPLACE ";" "@SEMICOLON@" help "${help}")
string(REPLACE "[" "@LEFT@" help "${help}")
string(REPLACE "]" "@RIGHT@" help "${help}")
string(REGEX REPLACE "\n$" "" help "${help}")
string(REPLACE "\n" ";" lines "${help}")

# Text as roff shows it literally: backslashes, minus signs, and a leading dot or quote.
function(roff_escape text result)
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "@BACKSLASH@" "\\e" text "${text}")
  string(REPLACE "@SEMICOLON@" ";" text "${text}")
  string(REPLACE "@LEFT@" "[" text "${text}")
  string(REPLACE "@RIGHT@" "]" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

string(TOUPPER "${NAME}" title)
roff_escape("${title}" title)
set(page ".TH ${title} 1 \"\" \"HarrisSIFT ${VERSION}\" \"User Commands\"\n")
set(section "")
set(literal OFF)       # inside .nf ... .fi
set(in_item OFF)       # the text belongs to a tagged item
set(pending_break OFF) # a blank line was seen
foreach(line IN LISTS lines)
  if(line MATCHES "^[A-Z][A-Z ]*[A-Z]$")
    if(literal)
      string(APPEND page ".fi\n")
      set(literal OFF)
    endif()
    set(section "${line}")
    if(line MATCHES " ")
      string(APPEND page ".SH \"${line}\"\n")
    else()
      string(APPEND page ".SH ${line}\n")
    endif()
    set(in_item OFF)
    set(pending_break OFF)
    continue()
  endif()
  if(line MATCHES "^[ ]*$")
    set(pending_break ON)
    continue()
  endif()
  string(REGEX REPLACE "^[ ]+" "" text "${line}")

  if(section STREQUAL "SYNOPSIS" OR section STREQUAL "EXAMPLES")
    if(NOT literal)
      string(APPEND page ".nf\n")
      set(literal ON)
    elseif(pending_break)
      string(APPEND page "\n")
    endif()
    # Kept as laid out, less the indentation of the section's text.
    # (string(REGEX REPLACE "^    ") would strip every leading group of four.)
    set(text "${line}")
    if(text MATCHES "^    ")
      string(SUBSTRING "${text}" 4 -1 text)
    endif()
    roff_escape("${text}" text)
    string(APPEND page "${text}\n")
    set(pending_break OFF)
    continue()
  endif()

  if(section STREQUAL "NAME")
    roff_escape("${text}" text)
    string(APPEND page "${text}\n")
    set(pending_break OFF)
    continue()
  endif()

  if(line MATCHES "^    -")
    # An option: its names bold, its argument italic.
    string(REPLACE " " ";" words "${text}")
    set(tag "")
    foreach(word IN LISTS words)
      if(NOT tag STREQUAL "")
        string(APPEND tag " ")
      endif()
      roff_escape("${word}" escaped)
      if(word MATCHES "^-")
        string(REGEX REPLACE ",$" "" escaped "${escaped}")
        if(word MATCHES ",$")
          string(APPEND tag "\\fB${escaped}\\fR,")
        else()
          string(APPEND tag "\\fB${escaped}\\fR")
        endif()
      else()
        string(APPEND tag "\\fI${escaped}\\fR")
      endif()
    endforeach()
    string(APPEND page ".TP\n${tag}\n")
    set(in_item ON)
    set(pending_break OFF)
    continue()
  endif()
  if(line MATCHES "^    ([0-9]+)  +(.*)$")
    set(tag "${CMAKE_MATCH_1}")
    roff_escape("${CMAKE_MATCH_2}" rest)
    string(APPEND page ".TP\n.B ${tag}\n${rest}\n")
    set(in_item ON)
    set(pending_break OFF)
    continue()
  endif()

  # Running text: indented by 8 it goes on with the current item, by 4 it is a paragraph.
  if(pending_break)
    if(in_item AND line MATCHES "^        ")
      string(APPEND page ".IP\n")
    else()
      string(APPEND page ".PP\n")
      set(in_item OFF)
    endif()
  endif()
  roff_escape("${text}" text)
  string(APPEND page "${text}\n")
  set(pending_break OFF)
endforeach()
if(literal)
  string(APPEND page ".fi\n")
endif()

if(OUTPUT MATCHES "\\.gz$")
  string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
  file(WRITE "${plain}" "${page}")
  # -n leaves the name and time stamp out, so the same text gives the same file.
  execute_process(COMMAND gzip -9 -n -f "${plain}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${plain}")
  endif()
else()
  file(WRITE "${OUTPUT}" "${page}")
endif()
