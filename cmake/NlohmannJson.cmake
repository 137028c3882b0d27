# nlohmann-json (header-only, Debian's nlohmann-json3-dev): the service calls' result
# envelope, zrkqadmin log-decode --json and the tests that parse its output. The cross
# builds must not see /usr/include itself (the host's C library headers would come before MinGW's),
# so they get a folder in the build tree that holds only a link to its nlohmann/.
add_library(zrkq_nlohmann_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  find_path(ZRKQ_NLOHMANN_JSON_ROOT nlohmann/json.hpp PATHS /usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(json_include ${CMAKE_BINARY_DIR}/third_party/include)
  file(MAKE_DIRECTORY ${json_include})
  file(CREATE_LINK ${ZRKQ_NLOHMANN_JSON_ROOT}/nlohmann ${json_include}/nlohmann SYMBOLIC)
  target_include_directories(zrkq_nlohmann_json SYSTEM INTERFACE ${json_include})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  target_link_libraries(zrkq_nlohmann_json INTERFACE nlohmann_json::nlohmann_json)
endif()
