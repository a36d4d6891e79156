# Fixture CLAP bundles (`.clap` shared objects) built from FixturePlugin.cpp, one per variant of
# its entry. Used by the CLAP host's tests and its benchmark.
set(QUORL_CLAP_FIXTURE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/FixturePlugin.cpp)
function(quorl_clap_fixture name)
  if(TARGET ${name})
    return()
  endif()
  add_library(${name} MODULE ${QUORL_CLAP_FIXTURE_SOURCE})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".clap" CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/clap-fixtures)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_include_directories(${name} SYSTEM PRIVATE ${QUORL_CLAP_INCLUDE_DIR})
  target_compile_definitions(${name} PRIVATE ${ARGN})
  target_link_libraries(${name} PRIVATE Threads::Threads)
  quorl_warnings(${name})
endfunction()
