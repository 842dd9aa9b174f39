# Libraries Mura opens with dlopen on first use (engine/platform/shared_library.h)
# instead of linking them: the build sees their headers only.
#
#   mura_lazy_library(<target> <define> <pkg-config prefix> <library>)
#
# compiles <target> with <define>="<soname>" (e.g. "libheif.so.1", read from the
# library found by pkg_check_modules(<prefix> ...)) and with the module's include
# folders, and records the Debian package that holds the library in the global
# property MURA_LAZY_PACKAGES: the package's shlibdeps cannot see a library that is
# not linked, so dist/ names these packages itself.
function(mura_lazy_library target define prefix library)
  set(file "")
  foreach(candidate IN LISTS ${prefix}_LINK_LIBRARIES)
    get_filename_component(name ${candidate} NAME)
    if(name MATCHES "^lib${library}\\.so")
      set(file ${candidate})
    endif()
  endforeach()
  if(NOT file)
    message(FATAL_ERROR "lib${library} is not among the libraries of ${prefix}: ${${prefix}_LINK_LIBRARIES}")
  endif()
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dump MATCHES "SONAME +([^\n]+)")
    message(FATAL_ERROR "cannot read the soname of ${file}")
  endif()
  set(soname ${CMAKE_MATCH_1})
  target_compile_definitions(${target} PRIVATE ${define}="${soname}")
  target_include_directories(${target} SYSTEM PRIVATE ${${prefix}_INCLUDE_DIRS})
  target_compile_options(${target} PRIVATE ${${prefix}_CFLAGS_OTHER})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  get_filename_component(real ${file} REALPATH)
  find_program(MURA_DPKG_QUERY dpkg-query)
  if(MURA_DPKG_QUERY)
    execute_process(COMMAND ${MURA_DPKG_QUERY} -S ${real} OUTPUT_VARIABLE owner ERROR_QUIET)
    if(owner MATCHES "^([^:, ]+)")
      set_property(GLOBAL APPEND PROPERTY MURA_LAZY_PACKAGES ${CMAKE_MATCH_1})
    endif()
  endif()
endfunction()
