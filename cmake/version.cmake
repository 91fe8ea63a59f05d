# Hands the project's version on: to C++ and the resource compiler as orvella_version.h (target
# orvella_version), and to scripts/package as packaging/product.txt in the build folder.

# Windows Installer compares three fields (major and minor up to 255, build up to 65535) and
# ignores a fourth: two packages that differ only there would count as the same version.
if(NOT OrvellaSetup_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$"
   OR CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
  message(FATAL_ERROR "The project version \"${OrvellaSetup_VERSION}\" is not MAJOR.MINOR.PATCH "
    "with MAJOR and MINOR at most 255 and PATCH at most 65535, as a Windows Installer package needs.")
endif()

set(ORVELLA_HELP_URL "https://orvella.wendal.example/setup/README.html#deploying" CACHE STRING
  "The help link of the package's Add/Remove Programs entry: where the README's Deploying section is published")

set(ORVELLA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/orvella_version.h.in" "${ORVELLA_GENERATED_DIR}/orvella_version.h" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/product.txt.in" "${CMAKE_BINARY_DIR}/packaging/product.txt" @ONLY)

add_library(orvella_version INTERFACE)
target_include_directories(orvella_version INTERFACE "${ORVELLA_GENERATED_DIR}")
