# kelv_embed_resources(<target> ROOT <dir> NAMESPACE <ns> FILES <relative paths...>
#                      [GENERATED <name> <file> ...] [DEPENDS <targets or files...>])
#
# Embeds files into <target> as named resources: each FILES entry's name is its path
# relative to ROOT; each GENERATED pair names a resource and the (built) file that holds
# its bytes, which may be a generator expression such as $<TARGET_FILE:lib>. The
# generated source defines
#   std::optional<std::string_view> <ns>::findResource(std::string_view name)
# declared by the caller's own header. Regenerated whenever a listed file or one of the
# DEPENDS targets changes.
function(kelv_embed_resources target)
  cmake_parse_arguments(ARG "" "ROOT;NAMESPACE" "FILES;GENERATED;DEPENDS" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cc")
  set(inputs "")
  foreach(f IN LISTS ARG_FILES)
    list(APPEND inputs "${ARG_ROOT}/${f}")
  endforeach()
  list(LENGTH ARG_GENERATED generated_count)
  math(EXPR generated_odd "${generated_count} % 2")
  if(generated_odd)
    message(FATAL_ERROR "kelv_embed_resources: GENERATED takes pairs of name and file")
  endif()
  string(REPLACE ";" "|" files_arg "${ARG_FILES}")
  string(REPLACE ";" "|" generated_arg "${ARG_GENERATED}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DROOT=${ARG_ROOT}" "-DNAMESPACE=${ARG_NAMESPACE}"
            "-DFILES=${files_arg}" "-DGENERATED=${generated_arg}" "-DOUT=${out}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_resources_script.cmake"
    DEPENDS ${inputs} ${ARG_DEPENDS} "${PROJECT_SOURCE_DIR}/cmake/embed_resources_script.cmake"
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
