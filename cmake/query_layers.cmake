# The folders of library/query/ are the stages a statement passes through,
# layered as the areas are: a folder includes only the folders below it, and
# two folders on one layer include neither the other. library/query/README.md
# says what each folder holds; this check holds the includes to it.
#
# Configuring runs yvo_check_query_layers() over library/ (library/CMakeLists.txt).
# The same check runs as a script over any library root, which is how its own
# test feeds it a scratch tree:
#
#   cmake -DYVO_LIBRARY_ROOT=<dir holding query/> -P cmake/query_layers.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  # A script has no project to take the policies from.
  cmake_minimum_required(VERSION 3.25)
endif()

# Bottom first; folders joined by a comma share a layer.
set(YVO_QUERY_LAYERS statement find prepare "select,finance" functions executors finalize runner)

# Stops on the first include that climbs (naming the file and the include
# line), and on a folder of query/ that stands on no layer.
function(yvo_check_query_layers library_root)
  set(rank 0)
  set(known)
  foreach(layer IN LISTS YVO_QUERY_LAYERS)
    string(REPLACE "," ";" folders "${layer}")
    foreach(folder IN LISTS folders)
      set(rank_${folder} ${rank})
      list(APPEND known ${folder})
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()

  set(query_root ${library_root}/query)
  get_filename_component(shown_root ${library_root} DIRECTORY)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${query_root} ${query_root}/*)
  list(SORT children)
  foreach(folder IN LISTS children)
    if(IS_DIRECTORY ${query_root}/${folder} AND NOT folder IN_LIST known)
      file(RELATIVE_PATH where ${shown_root} ${query_root}/${folder})
      message(FATAL_ERROR "The query folder ${where}/ stands on no layer: add it to YVO_QUERY_LAYERS "
                          "in cmake/query_layers.cmake and give it a line in library/query/README.md.")
    endif()
  endforeach()

  file(GLOB_RECURSE sources ${query_root}/*.hpp ${query_root}/*.cpp ${query_root}/*.h ${query_root}/*.inc)
  list(SORT sources)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH inside ${query_root} ${source})
    string(REGEX MATCH "^[^/]+" folder "${inside}")
    if(NOT folder IN_LIST known)
      continue()
    endif()
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]query/[a-z_0-9]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "[\"<]query/([a-z_0-9]+)/" _ "${line}")
      set(used ${CMAKE_MATCH_1})
      if(used STREQUAL folder OR NOT used IN_LIST known OR rank_${used} LESS rank_${folder})
        continue()
      endif()
      if(rank_${used} EQUAL rank_${folder})
        set(where_used "beside it, on its own layer")
      else()
        set(where_used "above it")
      endif()
      file(RELATIVE_PATH where ${shown_root} ${source})
      string(STRIP "${line}" line)
      message(FATAL_ERROR "The query folder '${folder}' includes '${used}', which stands ${where_used}: "
                          "${where}: ${line}\n"
                          "A folder of library/query/ includes only the folders below it "
                          "(library/query/README.md); move the piece that climbs to the folder it "
                          "belongs to, or split it.")
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT YVO_LIBRARY_ROOT)
    message(FATAL_ERROR "usage: cmake -DYVO_LIBRARY_ROOT=<dir holding query/> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  yvo_check_query_layers(${YVO_LIBRARY_ROOT})
endif()
