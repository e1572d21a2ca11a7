# The layers of the tree, lowest first, and the configure-time check that keeps them: a library may
# link libraries of its own module and of lower layers only, never one of an equal or a higher layer;
# and inside a module whose folders are layers of their own (KESTRIN_FOLDER_LAYERS), a folder's sources
# include the headers of their own and lower folders only.
#
# Each entry is one layer; "|" separates the modules of a layer, "+" joins the folders of one module.
# A target belongs to the module of the longest listed folder it is declared in. Targets declared
# elsewhere (the build's own helpers, such as kestrin_warnings) and imported targets are not checked,
# and executables (tests, tools, benchmarks) may link anything.
set(KESTRIN_LAYERS
    "common"
    "platform"
    "foundation|crypto/ui"
    "crypto/mordal32"
    "crypto/tessan"
    "crypto/inerto_pr|crypto/mordal32_pr"
    "network/xw_link"
    "network/xw_proto+network"
    "zel|nyreader"
    "TARVEX"
    "gate|monitoring"
    "shell"
    "tools|testsupport|bench")

# The modules whose folders are layers of their own, each its folders lowest first, joined by "<". The
# sources of a folder (its src/ and include/) may include headers of their own folder and of the folders
# before it; an include that names a header of a folder after it (by a name one of that folder's
# include/ or src/ holds, or by a relative path into that folder) is refused. Tests are programs and may
# include anything.
set(KESTRIN_FOLDER_LAYERS
    "gate/Kestrin < gate/Loaders")

# The layer and module of a target, from the folder it is declared in; empty when not layered.
function(kestrin_layer_of target layer_var module_var)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  set(best_length -1)
  set(best_layer "")
  set(best_module "")
  set(index 0)
  foreach(layer ${KESTRIN_LAYERS})
    string(REPLACE "|" ";" modules "${layer}")
    foreach(module ${modules})
      string(REPLACE "+" ";" folders "${module}")
      foreach(folder ${folders})
        string(LENGTH "${folder}" length)
        if((rel STREQUAL folder OR rel MATCHES "^${folder}/") AND length GREATER best_length)
          set(best_length ${length})
          set(best_layer ${index})
          set(best_module ${module})
        endif()
      endforeach()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${layer_var} "${best_layer}" PARENT_SCOPE)
  set(${module_var} "${best_module}" PARENT_SCOPE)
endfunction()

# The targets a link list names, generator expressions of linking (LINK_ONLY, LINK_LIBRARY) opened.
function(kestrin_linked_targets out)
  set(names)
  foreach(item ${ARGN})
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(item "${CMAKE_MATCH_1}")
    elseif(item MATCHES "^\\$<LINK_LIBRARY:[^,>]+,(.*)>$")
      string(REPLACE "," ";" item "${CMAKE_MATCH_1}")
    endif()
    foreach(name ${item})
      if(TARGET ${name})
        get_target_property(imported ${name} IMPORTED)
        get_target_property(aliased ${name} ALIASED_TARGET)
        if(aliased)
          set(name ${aliased})
        endif()
        if(NOT imported)
          list(APPEND names ${name})
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(kestrin_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    kestrin_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The folders of one KESTRIN_FOLDER_LAYERS entry, lowest first.
function(kestrin_folder_layers_of entry out)
  string(REPLACE "<" ";" folders "${entry}")
  set(names)
  foreach(folder ${folders})
    string(STRIP "${folder}" folder)
    list(APPEND names "${folder}")
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Whether the file lies inside the folder.
function(kestrin_path_inside path folder out)
  string(LENGTH "${folder}/" length)
  string(SUBSTRING "${path}" 0 ${length} start)
  if(start STREQUAL "${folder}/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Appends to <out> a line for every include of the sources of a folder under <root> that names a header
# of a folder after it in <folders> (lowest first; folders relative to <root>; a folder is its include/
# and src/). An include the including file's own folder, or its own folder's include/ or src/, resolves
# is the folder's own.
function(kestrin_folder_include_faults root folders out)
  set(faults ${${out}})
  list(LENGTH folders count)
  set(index 0)
  foreach(folder ${folders})
    math(EXPR index "${index} + 1")
    if(NOT index LESS count)
      break()
    endif()
    list(SUBLIST folders ${index} -1 higher)
    file(GLOB_RECURSE sources ${root}/${folder}/src/* ${root}/${folder}/include/*)
    list(SORT sources)
    foreach(source ${sources})
      file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
      get_filename_component(here ${source} DIRECTORY)
      foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" name "${line}")
        get_filename_component(beside ${name} ABSOLUTE BASE_DIR ${here})
        if(EXISTS ${beside})
          set(candidates ${beside})
        elseif(EXISTS ${root}/${folder}/include/${name} OR EXISTS ${root}/${folder}/src/${name})
          continue()
        else()
          set(candidates)
          foreach(other ${higher})
            foreach(kind include src)
              if(EXISTS ${root}/${other}/${kind}/${name})
                list(APPEND candidates ${root}/${other}/${kind}/${name})
              endif()
            endforeach()
          endforeach()
        endif()
        foreach(candidate ${candidates})
          foreach(other ${higher})
            kestrin_path_inside(${candidate} ${root}/${other}/include in_include)
            kestrin_path_inside(${candidate} ${root}/${other}/src in_src)
            if(in_include OR in_src)
              file(RELATIVE_PATH where ${root} ${source})
              list(APPEND faults "  ${where} includes \"${name}\" of ${other}, which is above ${folder}\n")
            endif()
          endforeach()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
  set(${out} ${faults} PARENT_SCOPE)
endfunction()

# Refuses the configuration when a library links across the layers the wrong way, or a folder of a
# module includes a header of a higher folder of the module.
function(kestrin_check_layers)
  kestrin_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(faults)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "LIBRARY$")
      continue()
    endif()
    kestrin_layer_of(${target} layer module)
    if(layer STREQUAL "")
      continue()
    endif()
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    kestrin_linked_targets(linked ${links} ${interface})
    foreach(other ${linked})
      kestrin_layer_of(${other} other_layer other_module)
      if(other_layer STREQUAL "" OR other_module STREQUAL module)
        continue()
      endif()
      if(NOT other_layer LESS layer)
        list(APPEND faults "  ${target} (${module}) links ${other} (${other_module}), which is not below it\n")
      endif()
    endforeach()
  endforeach()
  set(include_faults)
  foreach(entry ${KESTRIN_FOLDER_LAYERS})
    kestrin_folder_layers_of("${entry}" folders)
    kestrin_folder_include_faults(${PROJECT_SOURCE_DIR} "${folders}" include_faults)
  endforeach()
  set(text)
  if(faults)
    list(REMOVE_DUPLICATES faults)
    string(REPLACE ";" "" faults "${faults}")
    string(APPEND text "A library links a layer that is not below its own (cmake/KestrinLayers.cmake):\n${faults}")
  endif()
  if(include_faults)
    string(REPLACE ";" "" include_faults "${include_faults}")
    string(APPEND text "A folder includes a header of a folder above it (KESTRIN_FOLDER_LAYERS, "
                       "cmake/KestrinLayers.cmake):\n${include_faults}")
  endif()
  if(text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()
