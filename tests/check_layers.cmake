# Every quoted include names its layer, points down the layers' arrows, and reaches another
# layer's internal/ headers from nowhere but that layer, its tests, the fuzz targets and the
# benchmarks. The core is two rooms, core/picture and core/sheet, each a layer of its own: the
# sheet reaches the picture room through its one entry, and the picture room never includes the
# sheet. Run as: cmake -DROOT=<source tree> -P check_layers.cmake
# Prints one line per offending include and fails when there is any.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_layers.cmake")
endif()

set(layers codecs media core/picture core/sheet setup ui cli app)
# What each layer, and the tests of that layer, may include besides itself. tests/core tests
# both rooms of the core.
set(below_codecs "")
set(below_media codecs)
set(below_core/picture codecs)
set(below_core/sheet core/picture codecs)
set(below_core core/picture core/sheet codecs)
set(below_setup core/picture codecs)
set(below_ui core/sheet core/picture media codecs)
set(below_cli setup core/sheet core/picture media codecs)
set(below_app ui setup core/sheet core/picture media codecs)
# The one header of the picture room the sheet may include.
set(picture_entry core/picture/picture.h)

file(GLOB_RECURSE files RELATIVE ${ROOT} LIST_DIRECTORIES false
     ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/src/*.h.in ${ROOT}/src/*.ui
     ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
     ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp
     ${ROOT}/doc/*.h ${ROOT}/doc/*.cpp)
list(FILTER files EXCLUDE REGEX "^tests/fixtures/")
list(SORT files)
# The tests' own helper headers, which tests, benchmarks and the manual's code name bare.
set(helpers "")
foreach(file IN LISTS files)
  if(file MATCHES "^tests/.*/([^/]+\\.h)$")
    list(APPEND helpers ${CMAKE_MATCH_1})
  endif()
endforeach()

set(faults "")
foreach(file IN LISTS files)
  get_filename_component(dir ${file} DIRECTORY)
  # The layer a file belongs to: src/<layer>/ and tests/<layer>/; the rest (fuzz targets,
  # benchmarks, the manual's screenshots) belongs to none.
  set(owner "")
  if(file MATCHES "^src/(core/[a-z]+|[a-z]+)/" AND CMAKE_MATCH_1 IN_LIST layers)
    set(owner ${CMAKE_MATCH_1})
  elseif(file MATCHES "^tests/([a-z]+)/")
    if(CMAKE_MATCH_1 IN_LIST layers OR CMAKE_MATCH_1 STREQUAL "core")
      set(owner ${CMAKE_MATCH_1})
    endif()
  endif()
  if(file MATCHES "\\.ui$")
    file(STRINGS ${ROOT}/${file} lines REGEX "<header[^>]*>[^<]*</header>")
    set(pattern "<header[^>]*>([^<]*)</header>")
  else()
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    set(pattern "\"([^\"]+)\"")
  endif()
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${pattern}" _ "${line}")
    set(inc "${CMAKE_MATCH_1}")
    # Files made by Qt's code generators (uic, moc) are not ours to place.
    if(inc MATCHES "^ui_[^/]*\\.h$" OR inc MATCHES "\\.moc$" OR inc MATCHES "^moc_")
      continue()
    endif()
    set(fault "")
    if(inc MATCHES "^(core/[a-z]+|[a-z]+)/(internal/)?[^/]+$" AND CMAKE_MATCH_1 IN_LIST layers)
      set(layer ${CMAKE_MATCH_1})
      set(internal "${CMAKE_MATCH_2}")
      # A layer's own tests reach its internal headers; the core's tests those of both rooms.
      set(own FALSE)
      if(owner AND (layer STREQUAL owner OR layer MATCHES "^${owner}/"))
        set(own TRUE)
      endif()
      if(NOT EXISTS ${ROOT}/src/${inc} AND NOT EXISTS ${ROOT}/src/${inc}.in)
        set(fault "no such header in src/${layer}")
      elseif(owner AND NOT own AND NOT layer IN_LIST below_${owner})
        set(fault "${owner} may not include ${layer}")
      elseif(internal AND NOT own AND NOT file MATCHES "^(tests/fuzz|bench)/")
        set(fault "internal to ${layer}")
      elseif(owner STREQUAL "core/sheet" AND layer STREQUAL "core/picture" AND
             NOT inc STREQUAL picture_entry)
        set(fault "core/sheet uses core/picture through ${picture_entry} only")
      endif()
    elseif(file MATCHES "^src/")
      set(fault "names no layer")
    elseif(NOT EXISTS ${ROOT}/${dir}/${inc} AND NOT inc IN_LIST helpers)
      # Tests, benchmarks and the manual's code reach the tests' helpers by bare name, and the
      # layers only by layer name.
      set(fault "names no layer")
    endif()
    if(fault)
      string(APPEND faults "${file}: \"${inc}\": ${fault}\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message("${faults}")
  message(FATAL_ERROR "includes break the layers (see docs/ARCHITECTURE.md, Layers)")
endif()
message(STATUS "${CMAKE_CURRENT_LIST_FILE}: the includes of ${ROOT} keep to the layers")
