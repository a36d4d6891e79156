# Read by CTest before it starts any test (the top-level directory's TEST_INCLUDE_FILES): the leak
# suppressions of the system libraries go into CTest's own environment, so every test has them
# and so does every program a test starts, as long as it passes its environment on. Options the
# caller set in LSAN_OPTIONS come after ours and win.
set(options "suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
if(NOT "$ENV{LSAN_OPTIONS}" STREQUAL "")
  string(APPEND options ":$ENV{LSAN_OPTIONS}")
endif()
set(ENV{LSAN_OPTIONS} "${options}")
