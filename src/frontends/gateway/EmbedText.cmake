# Writes INPUT into OUTPUT as the C++ string OpenApiText.
file(READ ${INPUT} text)
file(WRITE ${OUTPUT} "// Made from openapi.json by the build.\n#include \"frontends/gateway/HttpApi.h\"\n"
  "const char* const vartoki::OpenApiText = R\"vartokiopenapi(${text})vartokiopenapi\";\n")
