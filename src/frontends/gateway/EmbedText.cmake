# Writes INPUT into OUTPUT as the C++ string NAME (OpenApiText unless given).
if(NOT NAME)
  set(NAME OpenApiText)
endif()
file(READ ${INPUT} text)
get_filename_component(inputName ${INPUT} NAME)
file(WRITE ${OUTPUT} "// Made from ${inputName} by the build.\n#include \"frontends/gateway/HttpApi.h\"\n"
  "const char* const vartoki::${NAME} = R\"vartokiopenapi(${text})vartokiopenapi\";\n")
