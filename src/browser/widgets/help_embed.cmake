# Run as a script at build time: turns the help file INPUT into a C++ source OUTPUT that holds its
# bytes, with DOS line ends, as the text of help_file_text().
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(HEX "${text}" hex)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}
  "// Made from the help file at build time; edit the help file, not this.\n"
  "#include \"browser/widgets/help_text.h\"\n\n"
  "namespace browser::widgets {\n\n"
  "namespace {\n"
  "constexpr unsigned char HELP_TEXT[] = {\n    ${bytes}};\n"
  "}  // namespace\n\n"
  "std::string_view help_file_text() {\n"
  "  return {reinterpret_cast<const char*>(HELP_TEXT), sizeof HELP_TEXT};\n"
  "}\n\n"
  "}  // namespace browser::widgets\n")
