# Writes the GLSL files named in FILES into one C++ source (OUT), each as a
# string constant named after its file: ffp/vertex_lib.glsl -> kGlsl_vertex_lib.
set(text "// Generated from the device's GLSL files at build time. Do not edit.\nnamespace platform::gfx::detail {\n")
foreach(file ${FILES})
  get_filename_component(name ${file} NAME_WE)
  file(READ ${file} body)
  string(APPEND text "extern const char kGlsl_${name}[];\nconst char kGlsl_${name}[] = R\"glsl(${body})glsl\";\n")
endforeach()
string(APPEND text "}  // namespace platform::gfx::detail\n")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
