# Writes OUTPUT, a C++ source that defines the exported text SYMBOL with the
# unchanged content of INPUT.
file(READ ${INPUT} content)
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}
  "// Generated from ${name}; edit the shader, not this file.\n"
  "#include <zova/gpu.h>\n\n"
  "extern \"C\" {\n"
  "const char* ${SYMBOL} = R\"zova_wgsl(${content})zova_wgsl\";\n"
  "}\n")
