# Writes the version block of a library or program into an ELF section
# ".nyx_version" as key=value lines. The platform loader reads it from the
# file without loading the library (readelf -p .nyx_version shows it).
#
#   nyx_version_section(target PRODUCT "1.5.0.272" [FILE "1,5,0,272"]
#                       DESCRIPTION "text" [EXTRA "Key=Value" ...])
function(nyx_version_section target)
  cmake_parse_arguments(V "" "PRODUCT;FILE;DESCRIPTION" "EXTRA" ${ARGN})
  if(NOT V_PRODUCT)
    message(FATAL_ERROR "nyx_version_section(${target}): PRODUCT is required")
  endif()
  if(NOT V_FILE)
    set(V_FILE ${V_PRODUCT})
  endif()
  set(text "ProductVersion=${V_PRODUCT}\\nFileVersion=${V_FILE}\\nFileDescription=${V_DESCRIPTION}\\nTranslation=040904b0\\n")
  foreach(kv IN LISTS V_EXTRA)
    string(APPEND text "${kv}\\n")
  endforeach()
  string(REPLACE "\"" "\\\"" text "${text}")
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_nyx_version.c)
  file(CONFIGURE OUTPUT ${src} CONTENT
"/* generated: version block of ${target} */
__attribute__((section(\".nyx_version\"), used, aligned(1)))
static const char nyx_version_block[] = \"${text}\";
")
  target_sources(${target} PRIVATE ${src})
endfunction()
