# The scripts stand on the framework alone: no script compiles, includes or links
# another script's files, and no script's own code includes the host's headers (its
# tests may, to run it against the host). Run as a test:
#   cmake -DROOT=<source dir> "-DSCRIPTS=losshunter;topiontracer;..." -P check_script_boundaries.cmake
# Exits with an error listing every offending line.

if(NOT ROOT OR NOT SCRIPTS)
  message(FATAL_ERROR "ROOT and SCRIPTS must be given")
endif()

set(offences "")
foreach(script IN LISTS SCRIPTS)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    ${ROOT}/${script}/CMakeLists.txt ${ROOT}/${script}/*.cmake
    ${ROOT}/${script}/*.h ${ROOT}/${script}/*.hpp ${ROOT}/${script}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines)
    file(RELATIVE_PATH shown ${ROOT} ${file})
    foreach(other IN LISTS SCRIPTS)
      if(other STREQUAL script)
        continue()
      endif()
      # A path into the other script's folder, or its object library.
      foreach(line IN LISTS lines)
        if(line MATCHES "(^|[^A-Za-z0-9_])${other}/" OR line MATCHES "(^|[^A-Za-z0-9_])${other}_objects")
          string(APPEND offences "\n  ${shown}: ${line}")
        endif()
      endforeach()
    endforeach()
    if(shown MATCHES "^[^/]+/src/")
      foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*[<\"]velmora/host/")
          string(APPEND offences "\n  ${shown}: ${line}")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(offences)
  message(FATAL_ERROR "A script reaches into another script or the host:${offences}")
endif()
