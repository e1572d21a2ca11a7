# The layers of the tree, lowest first, and the configure-time check that keeps them: a library may
# link libraries of its own module and of lower layers only, never one of an equal or a higher layer.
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

# Refuses the configuration when a library links across the layers the wrong way.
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
  if(faults)
    list(REMOVE_DUPLICATES faults)
    string(REPLACE ";" "" faults "${faults}")
    message(FATAL_ERROR "A library links a layer that is not below its own (cmake/KestrinLayers.cmake):\n"
                        "${faults}")
  endif()
endfunction()
