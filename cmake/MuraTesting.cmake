# mura_add_test(<name> SOURCES ... LIBS ... [XVFB] [DBUS] [QT_OFFSCREEN] [BACKENDS])
#   Builds a GoogleTest executable and registers it with CTest.
#   XVFB         runs it in a real X server (window and input tests).
#   DBUS         runs it with a private session bus of its own.
#   QT_OFFSCREEN runs it with Qt's offscreen platform (Qt needed, no window).
#   BACKENDS     runs it once per drawing backend (labels gl and raster).
function(mura_add_test name)
  cmake_parse_arguments(T "XVFB;DBUS;QT_OFFSCREEN;BACKENDS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(T_BACKENDS)
    list(APPEND T_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/backend_from_env.cpp)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE MURA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Tests include their helpers by path ("tests/support/..."); the code under
  # test comes through the libraries they link.
  mura_include_root(${name} NAME testing DIRS tests PRIVATE)
  set(command $<TARGET_FILE:${name}>)
  if(T_XVFB)
    set(command xvfb-run -a -s "-screen 0 1920x1080x24" ${command})
  endif()
  if(T_DBUS)
    set(command dbus-run-session -- ${command})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set(env "MURA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  if(T_QT_OFFSCREEN)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set(san_args)
  if(T_XVFB)
    set(san_args XVFB)
  endif()
  mura_sanitizer_env(san_env ${san_args})
  list(APPEND env ${san_env})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  # BACKENDS: the program runs twice, labelled by the drawing backend it draws
  # with: as itself (GL, label gl) and as <name>_raster (label raster).
  if(T_BACKENDS)
    set_tests_properties(${name} PROPERTIES LABELS gl)
    add_test(NAME ${name}_raster COMMAND ${command})
    set_tests_properties(${name}_raster PROPERTIES ENVIRONMENT "${env};MURA_TEST_BACKEND=raster"
                         TIMEOUT ${T_TIMEOUT} LABELS raster)
  endif()
endfunction()

# mura_sanitizer_env(<var> [XVFB])
#   Sets <var> to the environment a test needs under the sanitizer build (empty
#   without one). Tests registered with add_test directly append it too.
function(mura_sanitizer_env var)
  cmake_parse_arguments(T "XVFB" "" "" ${ARGN})
  set(env)
  if(MURA_SANITIZE_KIND STREQUAL "address")
    # Leaks in system libraries are suppressed by name. Under a real X server the GL
    # driver is loaded in a way LeakSanitizer cannot name, so window tests check
    # memory errors and undefined behaviour but not leaks.
    list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
    if(T_XVFB)
      list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
    endif()
  elseif(MURA_SANITIZE_KIND STREQUAL "thread")
    # A report fails the test (exit code 66). System libraries are built without
    # the sanitizer: ignore_noninstrumented_modules stops it tracking the memory
    # their calls to malloc, free and memcpy touch (their own synchronisation is
    # invisible to it, so it would report their internal hand-offs as races);
    # what still shows through is suppressed by name, each with its reason.
    list(APPEND env "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp second_deadlock_stack=1 history_size=4 ignore_noninstrumented_modules=1")
  endif()
  set(${var} "${env}" PARENT_SCOPE)
endfunction()
