# Writes a header holding text files as string constants: cmake -DOUT=header -DNAMES="a|b"
# -DFILES="x|y" -P embed.cmake. The page's script and style stay real files that can be read
# and linted as what they are.
set(text "// Made by cmake/embed.cmake from the files named below; edit those.\n#pragma once\n\n#include <string_view>\n\nnamespace assets {\n\n")
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(name file IN ZIP_LISTS NAMES FILES)
  file(READ ${file} content)
  string(FIND "${content}" ")asset\"" bad)
  if(NOT bad EQUAL -1)
    message(FATAL_ERROR "${file} holds the end mark of a raw string")
  endif()
  get_filename_component(base ${file} NAME)
  string(APPEND text "// ${base}\ninline constexpr std::string_view ${name} = R\"asset(${content})asset\";\n\n")
endforeach()
string(APPEND text "} // namespace assets\n")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
