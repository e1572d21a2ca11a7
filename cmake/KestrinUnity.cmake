# Unity builds shared by the main build and the fuzz build.
#
#   kestrin_unity(<target> [ALONE <stem> ...])
#     compiles a library's sources in batches of KESTRIN_UNITY_BATCH files (0: each file on its own); for
#     libraries whose sources allow it (no two files with file-scope helpers of the same name). A file
#     named ALONE is compiled on its own.

set(KESTRIN_UNITY_BATCH 8 CACHE STRING "Files compiled together in one translation unit (0: none)")

function(kestrin_unity target)
  cmake_parse_arguments(A "" "" "ALONE" ${ARGN})
  if(NOT KESTRIN_UNITY_BATCH GREATER 0)
    return()
  endif()
  # A library of folders (kestrin_folder_library) is compiled in its folders' object libraries.
  get_target_property(parts ${target} KESTRIN_FOLDER_PARTS)
  if(parts)
    foreach(part ${parts})
      kestrin_unity(${part} ALONE ${A_ALONE})
    endforeach()
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTRIN_UNITY_BATCH})
  # A source in a batch is an included file, for which GCC reports a type of an anonymous namespace in a
  # class as if it came from a header.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    get_filename_component(stem ${source} NAME_WE)
    if(stem IN_LIST A_ALONE)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
