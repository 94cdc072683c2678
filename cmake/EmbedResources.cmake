# kelv_embed_resources(<target> ROOT <dir> NAMESPACE <ns> FILES <relative paths...>)
#
# Embeds files into <target> as named resources: each file's name is its path relative
# to ROOT. The generated source defines
#   std::optional<std::string_view> <ns>::findResource(std::string_view name)
# declared by the caller's own header. Regenerated whenever a listed file changes.
function(kelv_embed_resources target)
  cmake_parse_arguments(ARG "" "ROOT;NAMESPACE" "FILES" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cc")
  set(inputs "")
  foreach(f IN LISTS ARG_FILES)
    list(APPEND inputs "${ARG_ROOT}/${f}")
  endforeach()
  string(REPLACE ";" "|" files_arg "${ARG_FILES}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DROOT=${ARG_ROOT}" "-DNAMESPACE=${ARG_NAMESPACE}"
            "-DFILES=${files_arg}" "-DOUT=${out}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_resources_script.cmake"
    DEPENDS ${inputs} "${PROJECT_SOURCE_DIR}/cmake/embed_resources_script.cmake"
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
