# Writes the table of run-time error names (OUT) from the header that names
# the numbers (HEADER): each "inline constexpr int32_t kName = number;" gives
# the entry {number, "Name"}. Where two names share a number, both are kept.
file(STRINGS ${HEADER} lines REGEX "^inline constexpr int32_t k[A-Za-z0-9]+ = [0-9]+;")
set(text "// Generated from engine/core/error_codes.h at build time. Do not edit.\n")
string(APPEND text "#include \"engine/core/errors.h\"\n\nnamespace engine {\n\n")
string(APPEND text "const ErrorName kErrorNames[] = {\n")
set(count 0)
foreach(line ${lines})
  string(REGEX REPLACE "^inline constexpr int32_t k([A-Za-z0-9]+) = ([0-9]+);.*" "\\2;\\1" entry "${line}")
  list(GET entry 0 number)
  list(GET entry 1 name)
  string(APPEND text "    {${number}, \"${name}\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
string(APPEND text "};\nconst size_t kErrorNameCount = ${count};\n\n}  // namespace engine\n")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
