# Include roots per layer. A target sees its own headers and those of the
# targets it links, nothing else: each library's include root is a folder of
# symbolic links in the build tree holding only that library's folders (or
# headers) under their paths from the repository root, so "engine/node.h" keeps
# its name while "viewer/..." is simply not there for the engine.
#
#   mura_include_root(<target> [NAME <root>] [DIRS <folder>...] [HEADERS <glob>...] [PRIVATE])
#     NAME     the root's name when several targets share it (default: target)
#     DIRS     folders of the repository linked whole ("engine/gl")
#     HEADERS  globs of single headers linked one by one ("engine/*.h"), for a
#              layer that shares its folder with the layers above it
#     PRIVATE  only the target itself uses the root (executables, tests)
set(MURA_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

function(_mura_link_into root relpath)
  set(link ${root}/${relpath})
  if(IS_SYMLINK ${link})
    return()
  endif()
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${relpath} ${link} SYMBOLIC)
endfunction()

function(mura_include_root target)
  cmake_parse_arguments(L "PRIVATE" "NAME" "DIRS;HEADERS" ${ARGN})
  if(NOT L_NAME)
    set(L_NAME ${target})
  endif()
  set(root ${MURA_INCLUDE_ROOTS}/${L_NAME})
  foreach(dir ${L_DIRS})
    _mura_link_into(${root} ${dir})
  endforeach()
  foreach(pattern ${L_HEADERS})
    # A header added later re-runs the configuration, which links it too.
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${pattern})
    foreach(header ${headers})
      _mura_link_into(${root} ${header})
    endforeach()
  endforeach()
  if(L_PRIVATE)
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# Writes <build>/layers.txt for scripts/check-layers.sh: one line per library
# of ours, "<target>|<linked libraries>|<include directories>", as the build
# will use them (generator expressions evaluated).
function(mura_write_layer_report)
  set(content "")
  foreach(target ${ARGN})
    if(TARGET ${target})
      string(APPEND content
        "${target}|$<JOIN:$<TARGET_PROPERTY:${target},LINK_LIBRARIES>,;>|"
        "$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,;>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layers.txt CONTENT "${content}")
endfunction()
