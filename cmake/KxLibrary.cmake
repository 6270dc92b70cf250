# kx_library(NAME DIR [DEPS...]): one static library from the sources of one
# folder. A folder with no sources yet yields an interface library, so the
# tree configures while a subsystem is still being written. The library's
# include directory is the repository root, so its headers read
# "folder/file.h" to whatever links it; what a folder may include is held by
# tools/check-layers.py against docs/layers.md.
function(kx_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
  endif()
endfunction()
