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
# generated sources, C sources, and any source a target names in its QUORL_UNITY_SKIP property.
# A source that several targets name (the tests' shared application objects and fixtures) is
# batched into each of them: compiled alone it cost a full parse of Qt and GoogleTest once per
# target. Its "compile it in a batch only" mark is per folder, so it is batched only where every
# target of that folder that names it batches it.

option(QUORL_UNITY "Compile each target's sources in batches" ON)
set(QUORL_UNITY_BATCH 8 CACHE STRING "Sources per batched compilation unit")
# A test source's own code is small beside the headers it parses (GoogleTest, Qt, the engine's
# interfaces), so the test programs take bigger batches: each parses those headers once for more
# sources than a library batch does. Sources that share a batch need distinct file-local names.
set(QUORL_UNITY_TEST_BATCH 16 CACHE STRING "Sources per batched compilation unit of a test program")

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

# Every source of a target, as absolute paths (generator expressions left out).
function(_quorl_unity_all_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(paths "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    list(APPEND paths "${path}")
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

function(quorl_unity_build)
  if(NOT QUORL_UNITY)
    return()
  endif()
  _quorl_unity_targets("${CMAKE_SOURCE_DIR}" targets)

  set(folders "")
  foreach(target IN LISTS targets)
    _quorl_unity_candidates(${target} candidates)
    set(batchable "")
    foreach(path IN LISTS candidates)
      file(STRINGS "${path}" special REGEX "(\\.moc\"|^#define QTEST_)")
      # Flags given to one source would be lost in a batch.
      foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(own "${path}" TARGET_DIRECTORY ${target} ${property})
        if(own)
          set(special ON)
        endif()
      endforeach()
      if(NOT special)
        list(APPEND batchable "${path}")
      endif()
    endforeach()
    set(batchable_${target} ${batchable})
    get_target_property(source_dir ${target} SOURCE_DIR)
    string(MD5 folder "${source_dir}")
    if(NOT folder IN_LIST folders)
      list(APPEND folders ${folder})
      set(targets_${folder} "")
    endif()
    list(APPEND targets_${folder} ${target})
    _quorl_unity_all_sources(${target} all_${target})
  endforeach()

  # A source goes into batches only where every target of its folder that names it batches it
  # (a target with fewer than two batchable sources is not batched); dropping one can leave
  # another target with too few, so this repeats until nothing changes.
  set(changed ON)
  while(changed)
    set(changed OFF)
    foreach(folder IN LISTS folders)
      set(dropped "")
      foreach(target IN LISTS targets_${folder})
        list(LENGTH batchable_${target} count)
        foreach(path IN LISTS all_${target})
          if(count LESS 2 OR NOT path IN_LIST batchable_${target})
            list(APPEND dropped "${path}")
          endif()
        endforeach()
      endforeach()
      foreach(target IN LISTS targets_${folder})
        foreach(path IN LISTS batchable_${target})
          if(path IN_LIST dropped)
            list(REMOVE_ITEM batchable_${target} "${path}")
            set(changed ON)
          endif()
        endforeach()
      endforeach()
    endforeach()
  endwhile()

  foreach(target IN LISTS targets)
    set(batchable ${batchable_${target}})
    list(LENGTH batchable count)
    if(count LESS 2)
      continue()
    endif()

    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(batch_size ${QUORL_UNITY_BATCH})
    if(source_dir MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
      set(batch_size ${QUORL_UNITY_TEST_BATCH})
    endif()
    set(unity_dir "${binary_dir}/${target}_batches")
    set(batches "")
    set(index 0)
    foreach(path IN LISTS batchable)
      math(EXPR batch "${index} / ${batch_size}")
      math(EXPR index "${index} + 1")
      if(NOT batch IN_LIST batches)
        list(APPEND batches ${batch})
        set(content_${batch} "")
      endif()
      file(RELATIVE_PATH relative "${unity_dir}" "${path}")
      string(APPEND content_${batch} "#include \"${relative}\"\n")
    endforeach()
    set(batch_files "")
    foreach(batch IN LISTS batches)
      file(CONFIGURE OUTPUT "${unity_dir}/batch_${batch}.cpp" CONTENT "${content_${batch}}" @ONLY)
      list(APPEND batch_files "${unity_dir}/batch_${batch}.cpp")
    endforeach()
    set_source_files_properties(${batchable} TARGET_DIRECTORY ${target}
      PROPERTIES HEADER_FILE_ONLY ON)
    # GCC warns of a type with internal linkage used in a type of another file, which a batch
    # makes of every fixture that derives from a file-local class: in a batch the "other file"
    # is the source it includes, so the warning says nothing there. Clang has no such warning.
    set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
    target_sources(${target} PRIVATE ${batch_files})
  endforeach()
endfunction()
