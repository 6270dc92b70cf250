# kx_library(NAME DIR [DEPS...]): one static library from the sources of one
# folder. A folder with no sources yet yields an interface library, so the
# tree configures while a subsystem is still being written.
function(kx_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
