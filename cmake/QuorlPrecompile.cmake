# Precompiled headers for a cold build.
#
# Even in batches a compilation unit here spends about 6 s parsing the standard library, Qt and
# GoogleTest before its own code, and a precompiled header loads the same in about 1 s. One
# header is made per kind of target (engine, model or widgets; library or test; sanitized or
# plain) in a small target of its own, and every target of that kind reuses it: GCC takes a
# precompiled header only where the macros it was made with are defined alike and the
# sanitizers match, which the kinds follow.
#
# With a compiler cache in use they are off by default: a precompiled header is a file of the
# build tree the cache has to hash, so every cache entry would be tied to one clone's folder,
# and a warm build from the shared cache is faster than any cold one.
if(CCACHE_PROGRAM AND NOT "$ENV{CCACHE_DISABLE}")
  set(_quorl_pch_default OFF)
else()
  set(_quorl_pch_default ON)
endif()
option(QUORL_PRECOMPILED_HEADERS "Precompile the headers every target includes" ${_quorl_pch_default})

set(_quorl_pch_standard
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <set>
  <string> <string_view> <thread> <utility> <vector>)
set(_quorl_pch_qt_core <QCoreApplication> <QDir> <QObject> <QPointer> <QString>)
set(_quorl_pch_qt_widgets ${_quorl_pch_qt_core}
  <QAbstractButton> <QAccessible> <QApplication> <QColor> <QFontMetricsF> <QHBoxLayout>
  <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QMouseEvent> <QPainter> <QPainterPath>
  <QPushButton> <QScrollArea> <QVBoxLayout> <QWidget>)
set(_quorl_pch_gtest <gtest/gtest.h>)

# The targets whose headers and macros a target uses: those it links, directly or through the
# libraries it links.
function(_quorl_pch_closure target out)
  set(seen "")
  set(pending ${target})
  while(1)
    list(LENGTH pending count)
    if(count EQUAL 0)
      break()
    endif()
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    # Qt's imported targets are known only in the folders that found Qt: their names count.
    list(APPEND seen ${current})
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
    endif()
    if(current STREQUAL target)
      get_target_property(links ${current} LINK_LIBRARIES)
    else()
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    endif()
    if(NOT links)
      continue()
    endif()
    # A static library's private links reach its users as $<LINK_ONLY:…>: for linking alone,
    # without their headers or macros, so they are not followed (as no other expression is).
    foreach(link IN LISTS links)
      if(NOT link MATCHES "^\\$<")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(quorl_precompiled_headers)
  if(NOT QUORL_PRECOMPILED_HEADERS)
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
  _quorl_unity_targets("${CMAKE_SOURCE_DIR}" targets)
  set(kinds "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(NOT source_dir MATCHES "^${CMAKE_SOURCE_DIR}/(core|studio|tests/core|tests/studio)(/|$)")
      continue()
    endif()
    _quorl_pch_closure(${target} linked)
    set(qt none)
    if(Qt6::Widgets IN_LIST linked)
      set(qt widgets)
    elseif(Qt6::Core IN_LIST linked)
      set(qt core)
    endif()
    set(tests plain)
    if(GTest::gtest IN_LIST linked)
      set(tests gtest)
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    set(sanitized plain)
    if(options MATCHES "-fsanitize=")
      set(sanitized sanitized)
    endif()
    # GCC also refuses a precompiled header made with other position-independence.
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    if(type STREQUAL "SHARED_LIBRARY" OR pic OR NOT qt STREQUAL "none")
      set(pic pic)
    else()
      set(pic fixed)
    endif()
    set(kind ${qt}_${tests}_${sanitized}_${pic})

    # A source with flags or macros of its own keeps its headers to itself, as do the check
    # that the public header compiles alone and the sources kept out of batches by name
    # (they share no unit with a Qt header).
    get_target_property(sources ${target} SOURCES)
    get_target_property(skip ${target} QUORL_UNITY_SKIP)
    set(own "")
    set(cxx OFF)
    foreach(source IN LISTS sources)
      # The header is made for C++ only, so a C source (the public header's C check) has none.
      if(source MATCHES "\\.c$")
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        list(APPEND own "${path}")
        continue()
      endif()
      if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
        continue()
      endif()
      set(cxx ON)
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      if(NOT EXISTS "${path}")
        continue()
      endif()
      get_source_file_property(header_only "${path}" TARGET_DIRECTORY ${target} HEADER_FILE_ONLY)
      # A batch's own option only quiets a warning; its sources were checked before batching.
      if(header_only OR path MATCHES "_batches/batch_[0-9]+\\.cpp$")
        continue()
      endif()
      file(STRINGS "${path}" defines REGEX "^#define")
      foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(flags "${path}" TARGET_DIRECTORY ${target} ${property})
        if(flags)
          set(defines ON)
        endif()
      endforeach()
      get_filename_component(name "${path}" NAME)
      if(defines OR path MATCHES "/HeaderCheck\\.cpp$" OR (skip AND name IN_LIST skip))
        list(APPEND own "${path}")
      endif()
    endforeach()
    if(NOT cxx)
      continue()
    endif()
    if(own)
      set_source_files_properties(${own} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()

    if(NOT kind IN_LIST kinds)
      list(APPEND kinds ${kind})
      _quorl_pch_maker(${kind} ${qt} ${tests} ${sanitized} ${pic})
    endif()
    # Some libraries' flags bring -pthread (which defines _REENTRANT, a macro the C library's
    # headers read) and others not: every target with the header gets it, as does its maker.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-pthread>)
    target_precompile_headers(${target} REUSE_FROM quorl_pch_${kind})
  endforeach()
endfunction()

# The target that makes one kind's precompiled header: it links what that kind's targets have
# in common, so the header is made with no macro they lack.
function(_quorl_pch_maker kind qt tests sanitized pic)
  set(maker quorl_pch_${kind})
  set(source "${CMAKE_BINARY_DIR}/precompiled/${kind}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// Makes the ${kind} precompiled header.\n" @ONLY)
  add_library(${maker} OBJECT "${source}")
  target_compile_options(${maker} PRIVATE -pthread)
  set(headers ${_quorl_pch_standard})
  if(qt STREQUAL "widgets")
    target_link_libraries(${maker} PRIVATE Qt6::Widgets)
    list(APPEND headers ${_quorl_pch_qt_widgets})
  elseif(qt STREQUAL "core")
    target_link_libraries(${maker} PRIVATE Qt6::Core)
    list(APPEND headers ${_quorl_pch_qt_core})
  endif()
  if(tests STREQUAL "gtest")
    target_link_libraries(${maker} PRIVATE GTest::gtest)
    list(APPEND headers ${_quorl_pch_gtest})
  endif()
  if(sanitized STREQUAL "plain")
    get_target_property(options ${maker} COMPILE_OPTIONS)
    if(options)
      list(REMOVE_ITEM options -fsanitize=address,undefined -fno-sanitize-recover=all)
      set_property(TARGET ${maker} PROPERTY COMPILE_OPTIONS ${options})
    endif()
  endif()
  if(pic STREQUAL "pic")
    set_target_properties(${maker} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  # C sources of the targets that reuse it get none.
  set(cxx_headers "")
  foreach(header IN LISTS headers)
    list(APPEND cxx_headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${maker} PRIVATE ${cxx_headers})
endfunction()
