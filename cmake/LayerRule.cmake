# The dependency rule of the source folders (README.md, "Layers"): which folder's code may
# include headers of, and link the libraries of, which other folder.
#
#   common/core                                 Qt and outside libraries only
#   common/sheet, common/voice, common/school   common/core
#   common/ui                                   the four above
#   the modules, shell                          common/*, never another module or shell
#   tools, fuzz                                 common/* only
#   tests, bench                                anything
#
# Included by the top CMakeLists.txt, it writes the link lists of the build's targets beside
# the build (orvane_write_layer_links). Run as a script (cmake -P), it checks the rule:
#   cmake -DSOURCE_DIR=<tree> -DLINKS=<link list file> -P LayerRule.cmake
# SOURCE_DIR's #include "folder/..." lines and LINKS' target links are checked; each breach
# is printed on a line of its own ("layer rule: ...") and the script fails when there is one.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

set(ORVANE_LAYER_MODULES catalogue registration students record stats teacher number restore import)
set(ORVANE_LAYER_COMMON common/core common/sheet common/voice common/school common/ui)

# The folders code of <folder> may use beside its own, in <out>; "*" when it may use any.
function(orvane_layer_allowed folder out)
  if(folder STREQUAL "common/core")
    set(allowed "")
  elseif(folder MATCHES "^common/(sheet|voice|school)$")
    set(allowed common/core)
  elseif(folder STREQUAL "common/ui")
    set(allowed common/core common/sheet common/voice common/school)
  elseif(folder IN_LIST ORVANE_LAYER_MODULES OR folder STREQUAL "shell"
         OR folder STREQUAL "tools" OR folder STREQUAL "fuzz")
    set(allowed ${ORVANE_LAYER_COMMON})
  else()
    set(allowed "*")
  endif()
  set(${out} "${allowed}" PARENT_SCOPE)
endfunction()

# The rule's folder that path (relative to the top of the tree) lies in, or "" for none.
function(orvane_layer_folder path out)
  set(folder "")
  if("${path}/" MATCHES "^(common/[^/]+)/")
    set(folder ${CMAKE_MATCH_1})
  elseif("${path}/" MATCHES "^([^/]+)/")
    set(folder ${CMAKE_MATCH_1})
  endif()
  set(known ${ORVANE_LAYER_COMMON} ${ORVANE_LAYER_MODULES} shell tools fuzz tests bench)
  if(NOT folder IN_LIST known)
    set(folder "")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  # Every target of dir and the folders below it.
  function(orvane_layer_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
      orvane_layer_targets(${sub} more)
      list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
  endfunction()

  # One line per target: "<folder of the target> <target> <project targets it links>", the
  # links separated by commas. Only links to the project's own targets are listed.
  function(orvane_write_layer_links file)
    orvane_layer_targets(${CMAKE_SOURCE_DIR} targets)
    set(lines "")
    foreach(target ${targets})
      get_target_property(dir ${target} SOURCE_DIR)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
      get_target_property(type ${target} TYPE)
      set(links "")
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        if(type STREQUAL "INTERFACE_LIBRARY" AND property STREQUAL "LINK_LIBRARIES")
          continue()
        endif()
        get_target_property(items ${target} ${property})
        foreach(item ${items})
          if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
            set(item ${CMAKE_MATCH_1})
          endif()
          if(item IN_LIST targets)
            list(APPEND links ${item})
          endif()
        endforeach()
      endforeach()
      list(REMOVE_DUPLICATES links)
      list(JOIN links "," links)
      string(APPEND lines "${rel} ${target} ${links}\n")
    endforeach()
    file(WRITE ${file} "${lines}")
  endfunction()
  return()
endif()

# The check, run as a script.
if(NOT SOURCE_DIR OR NOT LINKS)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -DLINKS=<file> -P LayerRule.cmake")
endif()
set(breaches 0)

# The folder each target was defined in, for the link check.
file(STRINGS ${LINKS} link_lines)
foreach(line ${link_lines})
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 rel)
  list(GET fields 1 target)
  orvane_layer_folder("${rel}" folder)
  set(folder_of_${target} "${folder}")
endforeach()

foreach(line ${link_lines})
  string(REPLACE " " ";" fields "${line}")
  list(LENGTH fields n)
  if(n LESS 3)
    continue()
  endif()
  list(GET fields 1 target)
  list(GET fields 2 links)
  set(folder "${folder_of_${target}}")
  orvane_layer_allowed("${folder}" allowed)
  if(folder STREQUAL "" OR allowed STREQUAL "*")
    continue()
  endif()
  string(REPLACE "," ";" links "${links}")
  foreach(link ${links})
    set(to "${folder_of_${link}}")
    if(NOT to STREQUAL "" AND NOT to STREQUAL folder AND NOT to IN_LIST allowed)
      message("layer rule: ${target} (${folder}) links ${link} (${to})")
      math(EXPR breaches "${breaches} + 1")
    endif()
  endforeach()
endforeach()

# The #include "folder/..." lines of each restricted folder's code.
foreach(folder ${ORVANE_LAYER_COMMON} ${ORVANE_LAYER_MODULES} shell tools fuzz)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.c)
  orvane_layer_allowed("${folder}" allowed)
  foreach(source ${sources})
    # A file of a folder nested in this one (common/sheet/parser) belongs to this one.
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(include ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${include}")
      orvane_layer_folder("${header}" to)
      if(NOT to STREQUAL "" AND NOT to STREQUAL folder AND NOT to IN_LIST allowed)
        message("layer rule: ${source} (${folder}) includes \"${header}\" (${to})")
        math(EXPR breaches "${breaches} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(breaches GREATER 0)
  message(FATAL_ERROR "layer rule: ${breaches} breach(es); see the rule in README.md, \"Layers\"")
endif()
message("layer rule: kept")
