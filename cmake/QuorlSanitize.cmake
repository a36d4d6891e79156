# The sanitizer build instruments the code whose faults the sanitizers find: the engine, the
# model, the session and the programs. The widget libraries, every test program and the
# benchmarks (built there only to prove they still build) are compiled plain: the widgets are
# most of the build's time and their faults are drawing faults, and the tests' own code is mostly
# assertion macros, whose checks cost more to compile than the rest of the test. What a test
# exercises is in the libraries, which keep every check, and the plain code
# still runs on the sanitizers' allocator (its executables keep the sanitizer link options, which
# bring the runtime), so a double or mismatched free and a leak in it is still reported.
set(QUORL_SANITIZE_WIDGETS OFF CACHE BOOL "Instrument the widget libraries and the tests too")

function(quorl_plain_sources)
  if(NOT QUORL_SANITIZE OR QUORL_SANITIZE_WIDGETS)
    return()
  endif()
  _quorl_unity_targets("${CMAKE_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(NOT source_dir MATCHES "^${CMAKE_SOURCE_DIR}/(studio/ui|tests|bench)(/|$)"
       AND NOT target STREQUAL "quorl_studio_ui" AND NOT target STREQUAL "QuorlMac")
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      continue()
    endif()
    list(REMOVE_ITEM options -fsanitize=address,undefined -fno-sanitize=alignment,null -fno-sanitize-recover=all)
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${options})
  endforeach()
endfunction()
