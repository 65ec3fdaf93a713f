# quendix_layer_includes(target folder)
# Includes are written from the source root ("client/core/X.h"). Rather than
# the whole root, each library gets a folder of its own in the build tree that
# holds only a link to its source folder, so it and whoever links it see that
# folder and the folders of the libraries it links, and an include of a higher
# layer fails to compile.
function(quendix_layer_includes target folder)
  string(REPLACE "/" "_" name "${folder}")
  set(base "${CMAKE_BINARY_DIR}/layer-include/${name}")
  set(link "${base}/${folder}")
  get_filename_component(parent "${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${link}" RESULT result SYMBOLIC)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot link ${link}: ${result}")
  endif()
  target_include_directories(${target} PUBLIC "${base}")
endfunction()
