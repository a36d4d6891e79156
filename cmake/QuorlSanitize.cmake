# The sanitizer build instruments the code whose faults the sanitizers find: the engine, the
# model, the session, the programs and their tests. The widget libraries and their tests are
# compiled plain: they are most of the build's time, their faults are drawing faults, and they
# still run on the sanitizers' allocator, so a double or mismatched free and a leak in them is
# still reported. Their executables keep the sanitizer link options, which bring the runtime.
#
# The other tests are compiled with AddressSanitizer alone: the undefined-behaviour checks on
# every pointer use of their assertion macros doubled the time to compile them, while the
# behaviour they exercise is in the libraries, which keep every check.
set(QUORL_SANITIZE_WIDGETS OFF CACHE BOOL "Instrument the widget libraries and their tests too")

function(quorl_plain_widgets)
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
    if(source_dir MATCHES "^${CMAKE_SOURCE_DIR}/(studio/ui|tests/studio/ui)(/|$)"
       OR target STREQUAL "quorl_studio_ui" OR target STREQUAL "QuorlMac")
      set(plain ON)
    elseif(source_dir MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
      set(plain OFF)
    else()
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      continue()
    endif()
    if(plain)
      list(REMOVE_ITEM options -fsanitize=address,undefined -fno-sanitize=alignment,null -fno-sanitize-recover=all)
    else()
      list(TRANSFORM options REPLACE "^-fsanitize=address,undefined$" "-fsanitize=address")
      list(REMOVE_ITEM options -fno-sanitize=alignment,null -fno-sanitize-recover=all)
    endif()
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${options})
  endforeach()
endfunction()
