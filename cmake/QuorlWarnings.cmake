# Warnings for our own targets only (third-party headers come in as system includes).
function(quorl_warnings target)
  # GCC 12's optimiser warns about the standard library's own inlined string concatenation
  # ("text" + std::string), a known false positive; the unoptimised builds see none.
  target_compile_options(${target} PRIVATE -Wall -Wextra
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict>)
endfunction()

# How many CTest entries each test program is split into in the sanitizer build. A sanitized
# program takes about a second to start, so one process per case would spend most of a test
# run starting programs; a few shards a program keep the cores busy at a fraction of that.
set(QUORL_TEST_SHARDS 6 CACHE STRING "CTest shards per test program (AddressSanitizer build)")

# The ThreadSanitizer build runs only the threaded tests named in tests/threaded-tests.txt, so
# of a test program's sources it compiles those that hold one of them and those that hold no
# test at all (fixtures and helpers). A source whose test names cannot be read is kept. `found`
# tells whether any source holds a threaded test (or one whose names cannot be read).
function(_quorl_threaded_sources out found)
  file(STRINGS "${PROJECT_SOURCE_DIR}/tests/threaded-tests.txt" patterns REGEX "^[^#]")
  set(loose "")
  foreach(pattern IN LISTS patterns)
    # A parameterised case's name starts with its instantiation's prefix, which its source's
    # TEST_P line does not show.
    string(REGEX REPLACE "^\\^[A-Za-z0-9_]+/" "^" pattern "${pattern}")
    list(APPEND loose "${pattern}")
  endforeach()
  set(kept "")
  set(any FALSE)
  foreach(source IN LISTS ARGN)
    get_filename_component(path "${source}" ABSOLUTE)
    if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS "${path}")
      list(APPEND kept "${source}")
      continue()
    endif()
    file(STRINGS "${path}" lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    set(keep FALSE)
    if(NOT lines)
      set(keep TRUE)
    endif()
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*[A-Z_]+\\( *([A-Za-z0-9_]+) *, *([A-Za-z0-9_]+)")
        set(keep TRUE)
        break()
      endif()
      set(test "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
      foreach(pattern IN LISTS loose)
        if(test MATCHES "${pattern}")
          set(keep TRUE)
          break()
        endif()
      endforeach()
      if(keep)
        break()
      endif()
    endforeach()
    if(keep)
      list(APPEND kept "${source}")
      if(lines)
        set(any TRUE)
      endif()
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
  set(${found} ${any} PARENT_SCOPE)
endfunction()

# A test executable of one layer. Under ThreadSanitizer its cases are registered with CTest one
# by one, so the threaded ones can be chosen by name; otherwise it runs as a few shards
# (run one case with the program's own --gtest_filter).
function(quorl_add_test name)
  set(sources ${ARGN})
  if(QUORL_TSAN)
    _quorl_threaded_sources(threaded has_threaded ${sources})
    # A program with no threaded test is not built in that build; it keeps its sources so it
    # can still be named, and so its shared helpers (the application object) stay batched
    # like those of the programs beside it.
    if(has_threaded)
      set(sources ${threaded})
    endif()
  endif()
  add_executable(${name} ${sources})
  quorl_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE quorl::core quorl::test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Every test runs in a home of its build's own, so nothing a test leaves behind (preferences,
  # the library's default folder, caches) reaches the real user's folders.
  set(home "${CMAKE_BINARY_DIR}/test-home")
  file(MAKE_DIRECTORY "${home}")
  set(environment "UBSAN_OPTIONS=print_stacktrace=1;ASAN_OPTIONS=detect_leaks=1;QUORL_RENDER_CACHE="
    "HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_CACHE_HOME=${home}/.cache;XDG_DATA_HOME=${home}/.local/share")
  if(QUORL_TSAN)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${environment}")
    return()
  endif()
  math(EXPR last "${QUORL_TEST_SHARDS} - 1")
  foreach(shard RANGE 0 ${last})
    add_test(NAME ${name}.shard-${shard} COMMAND ${name})
    set_tests_properties(${name}.shard-${shard} PROPERTIES ENVIRONMENT
      "${environment};GTEST_TOTAL_SHARDS=${QUORL_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

function(quorl_add_bench name)
  add_executable(${name} ${ARGN})
  quorl_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE quorl::core benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QUORL_BENCHMARKS ${name})
  # The sanitizer build compiles and links the benchmarks so that one that stops building fails
  # CI, but never runs them: they are left out of its default target (`quorl_benchmarks` builds
  # them all) and compiled unoptimised without debug information, their cheapest build.
  if(QUORL_SANITIZE OR QUORL_TSAN)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    target_compile_options(${name} PRIVATE -O0 -g0)
  endif()
endfunction()

# A test program whose cases run code as the audio thread would, under the guard that counts
# allocations, frees, mutex locks and semaphore waits: the guard replaces the global operator
# new and delete and defines pthread_mutex_lock and sem_wait over the C library's, so it needs
# a program of its own.
function(quorl_add_guard_test name)
  quorl_add_test(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/tests/core/audio/RealtimeGuard.cpp)
  quorl_guard_link(${name})
endfunction()

# The guard's definitions must reach the shared libraries too: exported, they come before the
# C library's for every module of the process.
function(quorl_guard_link name)
  target_link_options(${name} PRIVATE -Wl,--export-dynamic-symbol=pthread_mutex_lock
    -Wl,--export-dynamic-symbol=sem_wait)
endfunction()

# The cases of a studio test program that need a real X server, run once more under Xvfb
# where it is installed (offscreen they report themselves skipped). FILTER picks the cases,
# ENVIRONMENT adds variables. WINDOW_MANAGER
# runs the program under a window manager (tests/xvfb-window-manager.sh, which sets
# QUORL_TEST_WINDOW_MANAGER) where one is installed; without it the program runs bare and the
# cases that need one skip themselves.
function(quorl_add_xvfb_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOW_MANAGER" "FILTER" "ENVIRONMENT")
  find_program(QUORL_XVFB_RUN xvfb-run)
  if(NOT QUORL_XVFB_RUN)
    return()
  endif()
  set(filter)
  if(arg_FILTER)
    set(filter --gtest_filter=${arg_FILTER})
  endif()
  # Each program searches for a free display from a number of its own: two servers started at
  # once from the same number can both find it free and one of them then fails to start.
  get_property(servers GLOBAL PROPERTY QUORL_XVFB_SERVERS)
  if(NOT servers)
    set(servers 0)
  endif()
  math(EXPR first "100 + ${servers} * 7")
  math(EXPR servers "${servers} + 1")
  set_property(GLOBAL PROPERTY QUORL_XVFB_SERVERS ${servers})
  set(manager)
  if(arg_WINDOW_MANAGER)
    find_program(QUORL_OPENBOX openbox)
    find_program(QUORL_XPROP xprop)
    if(QUORL_OPENBOX AND QUORL_XPROP)
      set(manager ${PROJECT_SOURCE_DIR}/tests/xvfb-window-manager.sh)
    endif()
  endif()
  add_test(NAME ${name}.xvfb COMMAND ${QUORL_XVFB_RUN} -a -n ${first} ${manager} $<TARGET_FILE:${name}> ${filter})
  set(home "${CMAKE_BINARY_DIR}/test-home")
  file(MAKE_DIRECTORY "${home}")
  set(environment QT_QPA_PLATFORM=xcb ${arg_ENVIRONMENT} QUORL_RENDER_CACHE= HOME=${home}
    XDG_CONFIG_HOME=${home}/.config XDG_CACHE_HOME=${home}/.cache XDG_DATA_HOME=${home}/.local/share)
  set_tests_properties(${name}.xvfb PROPERTIES ENVIRONMENT "${environment}")
endfunction()
