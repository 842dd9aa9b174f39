# mura_add_subdirs(a b c): add_subdirectory for each listed folder that has a CMakeLists.txt.
function(mura_add_subdirs)
  foreach(sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
      add_subdirectory(${sub})
    endif()
  endforeach()
endfunction()
