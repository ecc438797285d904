# Writes the header holding the page's script and style as string constants:
#   cmake -DOUT=header -DSCRIPT="a.js|b.js|..." -DSTYLE=page.css -P embed.cmake
# page_js is the script's parts joined in the order given inside one function, so that each
# part sees what the parts before it declare and the page gets no globals; page_css is the
# style as it stands. The parts stay real files that can be read, linted and tested as what
# they are.
function(read_asset file out)
  file(READ ${file} content)
  string(FIND "${content}" ")asset\"" bad)
  if(NOT bad EQUAL -1)
    message(FATAL_ERROR "${file} holds the end mark of a raw string")
  endif()
  set(${out} "${content}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" SCRIPT "${SCRIPT}")
set(script "(function () {\n'use strict';\n")
set(names "")
foreach(file IN LISTS SCRIPT)
  read_asset(${file} part)
  get_filename_component(base ${file} NAME)
  string(APPEND script "${part}")
  string(APPEND names " ${base}")
endforeach()
string(APPEND script "})();\n")
read_asset(${STYLE} style)
get_filename_component(style_base ${STYLE} NAME)

set(text "// Made by cmake/embed.cmake from the files named below; edit those.\n#pragma once\n\n#include <string_view>\n\nnamespace assets {\n\n")
string(APPEND text "//${names}\ninline constexpr std::string_view page_js = R\"asset(${script})asset\";\n\n")
string(APPEND text "// ${style_base}\ninline constexpr std::string_view page_css = R\"asset(${style})asset\";\n\n")
string(APPEND text "} // namespace assets\n")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
