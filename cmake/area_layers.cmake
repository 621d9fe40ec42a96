# The areas of library/ are layers: an area includes only the areas its DEPS
# name, and DEPS form no cycle. library/README.md draws the layers; this check
# holds the code to them at configure time.
#
# yvo_area records each area's DEPS; yvo_check_area_layers() runs once every
# area is added, and stops configuring on the first include that crosses to an
# undeclared area (naming the file and both areas), then on any cycle of DEPS.

function(yvo_check_area_layers)
  get_property(targets GLOBAL PROPERTY YVO_AREAS)
  set(areas)
  foreach(target IN LISTS targets)
    string(REGEX REPLACE "^yvo_" "" area "${target}")
    list(APPEND areas ${area})
  endforeach()

  foreach(area IN LISTS areas)
    get_property(deps GLOBAL PROPERTY YVO_AREA_DEPS_${area})
    set(declared_${area})
    foreach(dep IN LISTS deps)
      if(dep MATCHES "^yvo_(.+)$" AND CMAKE_MATCH_1 IN_LIST areas)
        list(APPEND declared_${area} ${CMAKE_MATCH_1})
      endif()
    endforeach()

    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/library/${area}/*.hpp ${PROJECT_SOURCE_DIR}/library/${area}/*.cpp
         ${PROJECT_SOURCE_DIR}/library/${area}/*.h ${PROJECT_SOURCE_DIR}/library/${area}/*.inc)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_0-9]+/")
      foreach(line IN LISTS includes)
        string(REGEX MATCH "[\"<]([a-z_0-9]+)/" _ "${line}")
        set(used ${CMAKE_MATCH_1})
        if(NOT used STREQUAL area AND used IN_LIST areas AND NOT used IN_LIST declared_${area})
          file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${source})
          string(STRIP "${line}" line)
          message(FATAL_ERROR "Area '${area}' includes area '${used}', which its DEPS do not name: "
                              "${where}: ${line}\n"
                              "An area includes only the areas below it (library/README.md); "
                              "move the code to the right layer, or add yvo_${used} to the DEPS of "
                              "library/${area}/CMakeLists.txt if '${used}' lies below '${area}'.")
        endif()
      endforeach()
    endforeach()
  endforeach()

  # Peels off, round by round, the areas whose DEPS are all peeled already;
  # what cannot be peeled depends on itself through a cycle.
  set(left ${areas})
  set(done)
  while(left)
    set(peeled)
    foreach(area IN LISTS left)
      set(ready TRUE)
      foreach(dep IN LISTS declared_${area})
        if(NOT dep IN_LIST done)
          set(ready FALSE)
          break()
        endif()
      endforeach()
      if(ready)
        list(APPEND peeled ${area})
      endif()
    endforeach()
    if(NOT peeled)
      # Every area left waits for another area left: walking from one to the
      # next must come back to an area already on the path.
      list(GET left 0 at)
      set(path)
      while(NOT at IN_LIST path)
        list(APPEND path ${at})
        foreach(dep IN LISTS declared_${at})
          if(dep IN_LIST left)
            set(at ${dep})
            break()
          endif()
        endforeach()
      endwhile()
      list(FIND path ${at} start)
      list(SUBLIST path ${start} -1 cycle)
      list(APPEND cycle ${at})
      list(JOIN cycle " -> " cycle)
      message(FATAL_ERROR "The DEPS of the areas form a cycle: ${cycle}")
    endif()
    list(APPEND done ${peeled})
    list(REMOVE_ITEM left ${peeled})
  endwhile()
endfunction()
