# Warnings for our own targets only (third-party headers come in as system includes).
function(quorl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A test executable of one layer, its cases registered with CTest one by one.
function(quorl_add_test name)
  add_executable(${name} ${ARGN})
  quorl_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE quorl::core GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1;ASAN_OPTIONS=detect_leaks=1;QUORL_RENDER_CACHE=")
endfunction()

function(quorl_add_bench name)
  add_executable(${name} ${ARGN})
  quorl_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE quorl::core benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QUORL_BENCHMARKS ${name})
endfunction()

# A test program whose cases run code as the audio thread would, under the guard that counts
# allocations, frees, mutex locks and semaphore waits: the guard replaces the global operator
# new and delete and wraps pthread_mutex_lock and sem_wait, so it needs a program of its own.
function(quorl_add_guard_test name)
  quorl_add_test(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/tests/core/audio/RealtimeGuard.cpp)
  target_link_options(${name} PRIVATE -Wl,--wrap=pthread_mutex_lock -Wl,--wrap=sem_wait)
endfunction()
