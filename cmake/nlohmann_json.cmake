# nlohmann/json, from Debian's nlohmann-json3-dev: header-only, so the mingw-w64 build takes it as
# well. Only its own folder goes on the include path, through a link in the build folder: the
# rest of /usr/include is the host's, never the cross compiler's.
set(ORVELLA_NLOHMANN_JSON_DIR /usr/include/nlohmann CACHE PATH "nlohmann/json's headers (Debian: nlohmann-json3-dev)")
if(NOT EXISTS ${ORVELLA_NLOHMANN_JSON_DIR}/json.hpp)
  message(FATAL_ERROR "nlohmann/json not found in ${ORVELLA_NLOHMANN_JSON_DIR}: install nlohmann-json3-dev")
endif()
set(orvella_json_include ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${orvella_json_include})
file(CREATE_LINK ${ORVELLA_NLOHMANN_JSON_DIR} ${orvella_json_include}/nlohmann SYMBOLIC)
add_library(orvella_json INTERFACE)
target_include_directories(orvella_json SYSTEM INTERFACE ${orvella_json_include})
