# Batched compilation units.
#
# Most of a compilation unit's cost here is the headers it parses (Qt, the standard library,
# GoogleTest) and the inline and template code it generates again for itself: a studio source
# spends about 5 s on its headers before its own code. So the C++ sources of each target are
# compiled in batches: one generated file per batch includes a few sources, and the sources
# themselves are kept out of the build.
#
# CMake's own unity build is not used because it includes the sources by absolute path, which
# would tie every compiler-cache entry to the folder of the clone. The batch files here live in
# the build tree and include the sources by paths relative to themselves, so a fresh clone in
# another folder still hits what an earlier one compiled (the build tree is inside the clone).
#
# Left out of batches: sources that include their own moc output, sources that set a macro
# which must come before a library header (`#define QTEST_…`), sources with flags of their own,
# sources shared by several targets (their build property is per folder), generated sources,
# C sources, and any source a target names in its QUORL_UNITY_SKIP property.

option(QUORL_UNITY "Compile each target's sources in batches" ON)
set(QUORL_UNITY_BATCH 8 CACHE STRING "Sources per batched compilation unit")
# Batches only the targets whose "folder/target" (the folder relative to the source root, as
# "studio/ui/arrangement/quorl_studio_arrangement") matches this expression: a way to move one
# part of the tree at a time.
set(QUORL_UNITY_ONLY "" CACHE STRING "Batch only targets in folders matching this expression")

function(_quorl_unity_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _quorl_unity_targets("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_quorl_unity_candidates target out)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(skip ${target} QUORL_UNITY_SKIP)
  set(candidates "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    if(NOT path MATCHES "^${CMAKE_SOURCE_DIR}/" OR NOT EXISTS "${path}")
      continue()
    endif()
    get_filename_component(name "${path}" NAME)
    if(skip AND name IN_LIST skip)
      continue()
    endif()
    list(APPEND candidates "${path}")
  endforeach()
  set(${out} ${candidates} PARENT_SCOPE)
endfunction()

function(quorl_unity_build)
  if(NOT QUORL_UNITY)
    return()
  endif()
  _quorl_unity_targets("${CMAKE_SOURCE_DIR}" targets)

  # A source named by two targets is compiled alone in each.
  set(seen "")
  set(shared "")
  foreach(target IN LISTS targets)
    _quorl_unity_candidates(${target} candidates)
    foreach(path IN LISTS candidates)
      if(path IN_LIST seen)
        list(APPEND shared "${path}")
      else()
        list(APPEND seen "${path}")
      endif()
    endforeach()
  endforeach()

  foreach(target IN LISTS targets)
    get_target_property(folder ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${folder}")
    if(NOT "${folder}/${target}" MATCHES "${QUORL_UNITY_ONLY}")
      continue()
    endif()
    _quorl_unity_candidates(${target} candidates)
    set(batchable "")
    foreach(path IN LISTS candidates)
      if(path IN_LIST shared)
        continue()
      endif()
      file(STRINGS "${path}" special REGEX "(\\.moc\"|^#define QTEST_)")
      if(special)
        continue()
      endif()
      # Flags given to one source would be lost in a batch.
      foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(own "${path}" TARGET_DIRECTORY ${target} ${property})
        if(own)
          set(special ON)
        endif()
      endforeach()
      if(special)
        continue()
      endif()
      list(APPEND batchable "${path}")
    endforeach()
    list(LENGTH batchable count)
    if(count LESS 2)
      continue()
    endif()

    get_target_property(binary_dir ${target} BINARY_DIR)
    set(unity_dir "${binary_dir}/${target}_batches")
    set(batch 0)
    set(filled 0)
    set(content "")
    set(batch_files "")
    foreach(path IN LISTS batchable)
      file(RELATIVE_PATH relative "${unity_dir}" "${path}")
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR filled "${filled} + 1")
      if(filled EQUAL QUORL_UNITY_BATCH)
        file(CONFIGURE OUTPUT "${unity_dir}/batch_${batch}.cpp" CONTENT "${content}" @ONLY)
        list(APPEND batch_files "${unity_dir}/batch_${batch}.cpp")
        math(EXPR batch "${batch} + 1")
        set(filled 0)
        set(content "")
      endif()
    endforeach()
    if(filled GREATER 0)
      file(CONFIGURE OUTPUT "${unity_dir}/batch_${batch}.cpp" CONTENT "${content}" @ONLY)
      list(APPEND batch_files "${unity_dir}/batch_${batch}.cpp")
    endif()
    set_source_files_properties(${batchable} TARGET_DIRECTORY ${target}
      PROPERTIES HEADER_FILE_ONLY ON)
    # GCC warns of a type with internal linkage used in a type of another file, which a batch
    # makes of every fixture that derives from a file-local class: in a batch the "other file"
    # is the source it includes, so the warning says nothing there.
    set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS "-Wno-subobject-linkage")
    target_sources(${target} PRIVATE ${batch_files})
  endforeach()
endfunction()
