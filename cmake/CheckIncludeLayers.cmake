# Checks that layers only look down: no source file includes a header of a layer above its own,
# and no file reaches another folder by a relative path ("../").
#   cmake -DSOURCE_DIR=<repository root> -P cmake/CheckIncludeLayers.cmake
# Prints every offending include line and fails when there is one. Test code (tests/, bench/ and
# every tests folder) sits above everything and may include any layer, but not by "../".

# Layers from the bottom, by folder; the longest matching folder decides. A top-level folder not
# listed here counts as a program.
set(_layers
  "platform=0"
  "kernel=1" "shared=1"
  "codecs=2" "relay=2"
  "transport=3" "outside=3"
  "Capture=4" "TarvoXIE=4" "rv_pocket=4"
  "deskviewer=5" "pocketlite=5" "zprlite=5" "setup=5" "videomail=5" "norvane=5" "tools=5"
  "tests=6" "bench=6")
set(_program_layer 5)

# Sets out_var to the layer of a path relative to the repository root.
function(_layer_of path out_var)
  if(path MATCHES "(^|/)tests/")
    set(${out_var} 6 PARENT_SCOPE)
    return()
  endif()
  set(best_length -1)
  set(best ${_program_layer})
  foreach(entry IN LISTS _layers)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 folder)
    list(GET pair 1 layer)
    string(LENGTH "${folder}" length)
    string(FIND "${path}/" "${folder}/" at)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best_length ${length})
      set(best ${layer})
    endif()
  endforeach()
  set(${out_var} ${best} PARENT_SCOPE)
endfunction()

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.cc)
set(_faults 0)
foreach(file IN LISTS _files)
  if(file MATCHES "^build" OR file MATCHES "^\\.")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  if(NOT _includes)
    continue()
  endif()
  _layer_of(${file} _own)
  foreach(line IN LISTS _includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(header MATCHES "^\\.\\./" OR header MATCHES "/\\.\\./")
      message("${file}: reaches another folder by a relative path: ${header}")
      math(EXPR _faults "${_faults} + 1")
      continue()
    endif()
    # Headers named without a folder lie beside the file itself.
    if(NOT header MATCHES "/")
      continue()
    endif()
    _layer_of(${header} _theirs)
    if(_theirs GREATER _own)
      message("${file}: includes ${header} from a layer above its own")
      math(EXPR _faults "${_faults} + 1")
    endif()
  endforeach()
endforeach()
if(_faults GREATER 0)
  message(FATAL_ERROR "${_faults} includes look up a layer")
endif()
message("Every include looks down or across.")
