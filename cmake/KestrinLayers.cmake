# The layers of the tree, lowest first, and the configure-time check that keeps them: a library may
# link libraries of its own module and of lower layers only, never one of an equal or a higher layer; a
# module's sources and headers include headers of their own module and of lower layers only; and inside
# a module whose folders are layers of their own (KESTRIN_FOLDER_LAYERS), a folder's sources include the
# headers of their own and lower folders only.
#
# Each entry is one layer; "|" separates the modules of a layer, "+" joins the folders of one module.
# A target belongs to the module of the longest listed folder it is declared in. Targets declared
# elsewhere (the build's own helpers, such as kestrin_warnings) and imported targets are not checked,
# and executables (tests, tools, benchmarks) may link anything.
set(KESTRIN_LAYERS
    "common"
    "platform"
    "foundation|shlib/runtime"
    "network/xw_shared|crypto/mordal32"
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
# include anything. A module's own folder in a list stands for its include/ and src/ alone (nyreader: the
# readers, above the runtime and the storage beside them).
set(KESTRIN_FOLDER_LAYERS
    "TARVEX/NameTables < TARVEX/Containers/Records < TARVEX/Containers/Stores < TARVEX/Containers/Kinds
     < TARVEX/Containers/Keyed < TARVEX/Containers/Registry < TARVEX/Containers/Interface < TARVEX/Schemes
     < TARVEX/Vesk < TARVEX/Kernel"
    "gate/Kestrin < gate/Loaders"
    "nyreader/runtime < nyreader/jddata < nyreader")

# The layer and module of a path from the top of the tree (the longest listed folder holding it); empty
# when it lies in none. The answers are kept, as the checks ask for the same folders many times.
function(kestrin_layer_of_path rel layer_var module_var)
  get_property(known GLOBAL PROPERTY "KESTRIN_LAYER_OF_${rel}" SET)
  if(known)
    get_property(answer GLOBAL PROPERTY "KESTRIN_LAYER_OF_${rel}")
    list(GET answer 0 best_layer)
    list(GET answer 1 best_module)
    set(${layer_var} "${best_layer}" PARENT_SCOPE)
    set(${module_var} "${best_module}" PARENT_SCOPE)
    return()
  endif()
  set(best_length -1)
  set(best_layer "")
  set(best_module "")
  set(index 0)
  foreach(layer ${KESTRIN_LAYERS})
    string(REPLACE "|" ";" modules "${layer}")
    foreach(module ${modules})
      string(REPLACE "+" ";" folders "${module}")
      foreach(folder ${folders})
        string(LENGTH "${folder}/" length)
        string(SUBSTRING "${rel}/" 0 ${length} start)
        if(start STREQUAL "${folder}/" AND length GREATER best_length)
          set(best_length ${length})
          set(best_layer ${index})
          set(best_module ${module})
        endif()
      endforeach()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set_property(GLOBAL PROPERTY "KESTRIN_LAYER_OF_${rel}" "${best_layer};${best_module}")
  set(${layer_var} "${best_layer}" PARENT_SCOPE)
  set(${module_var} "${best_module}" PARENT_SCOPE)
endfunction()

# The layer and module of a target, from the folder it is declared in; empty when not layered.
function(kestrin_layer_of target layer_var module_var)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  kestrin_layer_of_path("${rel}" layer module)
  set(${layer_var} "${layer}" PARENT_SCOPE)
  set(${module_var} "${module}" PARENT_SCOPE)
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

# The source files of a module for the checks that read includes (absolute paths, sorted): those below
# its folders that lie in no longer listed folder of another module, tests aside. The program's own
# sources and the module's tools count as much as its libraries'.
function(kestrin_module_files module out)
  set(files)
  string(REPLACE "+" ";" folders "${module}")
  foreach(folder ${folders})
    set(root ${PROJECT_SOURCE_DIR}/${folder})
    file(GLOB_RECURSE found ${root}/*.cpp ${root}/*.cc ${root}/*.c ${root}/*.h ${root}/*.hpp ${root}/*.def
         ${root}/*.inc)
    foreach(file ${found})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
      if(rel MATCHES "(^|/)tests?/")
        continue()
      endif()
      get_filename_component(dir ${rel} DIRECTORY)
      kestrin_layer_of_path("${dir}" file_layer file_module)
      if(file_module STREQUAL module)
        list(APPEND files ${file})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The public include folders of the layered libraries (absolute paths, generator expressions of the
# build interface opened), those that lie in no module left out.
function(kestrin_public_include_folders targets out)
  set(folders)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "LIBRARY$")
      continue()
    endif()
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir ${dirs})
      if(dir MATCHES "^\\$<BUILD_INTERFACE:(.*)>$")
        set(dir "${CMAKE_MATCH_1}")
      endif()
      if(NOT IS_ABSOLUTE "${dir}" OR NOT IS_DIRECTORY "${dir}")
        continue()
      endif()
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
      kestrin_layer_of_path("${rel}" layer module)
      if(NOT layer STREQUAL "")
        list(APPEND folders "${dir}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# The files an include of <name> in the folder <here> may open: the file beside it when there is one,
# else those of the include folders <folders> that hold the name (kept, as they do not depend on <here>).
function(kestrin_include_candidates here name folders out)
  get_filename_component(beside ${name} ABSOLUTE BASE_DIR ${here})
  if(EXISTS ${beside})
    set(${out} ${beside} PARENT_SCOPE)
    return()
  endif()
  get_property(known GLOBAL PROPERTY "KESTRIN_INCLUDE_OF_${name}" SET)
  if(NOT known)
    set(found)
    foreach(folder ${folders})
      if(EXISTS ${folder}/${name})
        list(APPEND found ${folder}/${name})
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY "KESTRIN_INCLUDE_OF_${name}" "${found}")
  endif()
  get_property(found GLOBAL PROPERTY "KESTRIN_INCLUDE_OF_${name}")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Appends to <out> a line for every include of a module's sources and headers (tests aside) that names
# a header of another module on the module's own layer or above: a header beside the including file (a
# relative path), or else one that one of the public include folders <folders> holds. An include that a
# folder of the module itself or of a lower layer also resolves is left alone, as is one that resolves
# nowhere in the tree (a system or package header). The last layer (the tools, test helpers and
# benchmarks, programs that drive the system from outside) is not read: nothing lies above it, and its
# modules use one another.
function(kestrin_upward_include_faults folders out)
  set(faults ${${out}})
  list(LENGTH KESTRIN_LAYERS count)
  math(EXPR last "${count} - 1")
  list(SUBLIST KESTRIN_LAYERS 0 ${last} read)
  string(REPLACE "|" ";" modules "${read}")
  foreach(module ${modules})
    string(REPLACE "+" ";" module_folders "${module}")
    list(GET module_folders 0 first)
    kestrin_layer_of_path("${first}" layer unused)
    kestrin_module_files("${module}" files)
    foreach(file ${files})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
      get_filename_component(here ${file} DIRECTORY)
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
      foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" name "${line}")
        kestrin_include_candidates("${here}" "${name}" "${folders}" candidates)
        set(above)
        set(allowed FALSE)
        foreach(candidate ${candidates})
          get_filename_component(there ${candidate} DIRECTORY)
          file(RELATIVE_PATH there_rel ${PROJECT_SOURCE_DIR} ${there})
          kestrin_layer_of_path("${there_rel}" other_layer other_module)
          if(other_layer STREQUAL "" OR other_module STREQUAL module OR other_layer LESS layer)
            set(allowed TRUE)
          else()
            list(APPEND above ${other_module})
          endif()
        endforeach()
        if(above AND NOT allowed)
          list(REMOVE_DUPLICATES above)
          string(REPLACE ";" " or " above "${above}")
          list(APPEND faults "  ${rel} includes \"${name}\" of ${above}, which is not below ${module}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} ${faults} PARENT_SCOPE)
endfunction()

# Refuses the configuration when a library links across the layers the wrong way, a module includes a
# header of a module that is not below it, or a folder of a module includes a header of a higher folder
# of the module.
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
  kestrin_public_include_folders("${targets}" public_folders)
  set(upward_faults)
  kestrin_upward_include_faults("${public_folders}" upward_faults)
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
  if(upward_faults)
    list(REMOVE_DUPLICATES upward_faults)
    string(REPLACE ";" "" upward_faults "${upward_faults}")
    string(APPEND text "A module includes a header of a module that is not below it (cmake/KestrinLayers.cmake):\n"
                       "${upward_faults}")
  endif()
  if(text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()
