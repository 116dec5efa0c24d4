# The folder order of src/: a folder may include only itself and the
# folders below it. Calls that must go up use hook tables
# (src/core/stage_hooks.h, the graphics windows' window_hooks).
# bw_check_include_order() fails the configure step on an include that
# goes up, naming the file, the line and both folders.
set(BW_FOLDER_ORDER
    platform numerics core graphics detection conditioning templates clustering
    formats displays analyses review autosort pairs persistence acf app)

function(bw_check_include_order source_root)
  set(rank 0)
  foreach(folder ${BW_FOLDER_ORDER})
    set(rank_of_${folder} ${rank})
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(violations "")
  foreach(folder ${BW_FOLDER_ORDER})
    file(GLOB_RECURSE sources
         ${source_root}/${folder}/*.h ${source_root}/${folder}/*.cpp)
    foreach(f ${sources})
      file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
      foreach(line ${lines})
        string(REGEX MATCH "\"([a-z_]+)/" _ "${line}")
        set(target ${CMAKE_MATCH_1})
        if(NOT DEFINED rank_of_${target})
          list(APPEND violations "${f}: ${line} (folder '${target}' is not in the order)")
        elseif(rank_of_${target} GREATER rank_of_${folder})
          list(APPEND violations "${f}: ${line} (${folder} may not include ${target}, which is above it)")
        endif()
      endforeach()
    endforeach()
  endforeach()
  # Every folder of src/ must have its place in the order.
  file(GLOB entries RELATIVE ${source_root} ${source_root}/*)
  foreach(e ${entries})
    if(IS_DIRECTORY ${source_root}/${e} AND NOT DEFINED rank_of_${e})
      list(APPEND violations "src/${e}: folder is not in the order (cmake/include_order.cmake)")
    endif()
  endforeach()
  if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "Includes against the folder order:\n  ${text}")
  endif()
endfunction()
