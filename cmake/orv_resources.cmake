# Module resources: the part a Win32 resource script plays, for ELF modules.
#
# orv_add_resources(<target>
#     [RESOURCE <name> <type> <file>]...
#     [STRING <id> <text>]...)
#
# Embeds each listed file as a resource of <target> (an executable or a shared library that links
# orv_coredll) and adds the strings to its string table. The files become byte arrays in a
# generated source, rebuilt when a file changes; a static object of that source registers the
# table when the module is loaded and removes it when the module is unloaded, so that
# win32::FindResourceA, LoadResource, LockResource, SizeofResource, LoadStringA and LoadBitmapA
# read them for that module.
#
#   <name>  a text (matched without regard to ASCII case) or an integer identifier 1..65535,
#           written as a decimal number or as "#<number>";
#   <type>  a text, an integer identifier, BITMAP (type 2; a ".bmp" file loses its 14-byte file
#           header, as the resource compiler drops it) or RCDATA (type 10);
#   <file>  relative to the current source directory unless absolute;
#   <id>    a string identifier 0..65535; <text> is stored as given (";" included), without a NUL.
#
# Each target takes one call (list every resource in it).

set(ORV_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/orv_embed_resources.cmake)

# Writes the file only when its content changes, so that an unchanged list rebuilds nothing.
function(_orv_write_if_changed path content)
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${path}" "${content}")
  endif()
endfunction()

# A resource name or type as the generated source spells it: "<id>, nullptr" or "0, <text>".
function(_orv_resource_key value out)
  if(value MATCHES "^#?([0-9]+)$")
    set(id ${CMAKE_MATCH_1})
    if(id LESS 1 OR id GREATER 65535)
      message(FATAL_ERROR "orv_add_resources: identifier ${value} is outside 1..65535")
    endif()
    set(${out} "ID ${id}" PARENT_SCOPE)
  elseif(value STREQUAL "")
    message(FATAL_ERROR "orv_add_resources: empty resource name or type")
  else()
    string(HEX "${value}" hex)
    set(${out} "TEXT ${hex}" PARENT_SCOPE)
  endif()
endfunction()

function(orv_add_resources target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "orv_add_resources: ${target} is not a target")
  endif()
  get_target_property(done ${target} ORV_HAS_RESOURCES)
  if(done)
    message(FATAL_ERROR "orv_add_resources: ${target} has resources already; list them all in one call")
  endif()
  set_target_properties(${target} PROPERTIES ORV_HAS_RESOURCES TRUE)

  # The manifest: one line per resource or string, read by the build-time script.
  set(manifest "")
  set(files "")
  # ARGV<n> keeps each argument whole, a ";" inside a text included.
  set(i 1)
  while(i LESS ARGC)
    set(kind "${ARGV${i}}")
    if(kind STREQUAL "RESOURCE")
      math(EXPR last "${i} + 3")
      if(NOT last LESS ARGC)
        message(FATAL_ERROR "orv_add_resources: RESOURCE needs a name, a type and a file")
      endif()
      math(EXPR j1 "${i} + 1")
      math(EXPR j2 "${i} + 2")
      set(name "${ARGV${j1}}")
      set(type "${ARGV${j2}}")
      set(file "${ARGV${last}}")
      get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(NOT EXISTS "${file}")
        message(FATAL_ERROR "orv_add_resources: ${file} does not exist")
      endif()
      set(strip 0)
      if(type STREQUAL "BITMAP")
        set(type 2)
        set(strip 1)
      elseif(type STREQUAL "RCDATA")
        set(type 10)
      endif()
      _orv_resource_key("${name}" nameKey)
      _orv_resource_key("${type}" typeKey)
      string(APPEND manifest "RESOURCE;${typeKey};${nameKey};${strip};${file}\n")
      list(APPEND files "${file}")
      math(EXPR i "${i} + 4")
    elseif(kind STREQUAL "STRING")
      math(EXPR last "${i} + 2")
      if(NOT last LESS ARGC)
        message(FATAL_ERROR "orv_add_resources: STRING needs an id and a text")
      endif()
      math(EXPR j1 "${i} + 1")
      set(id "${ARGV${j1}}")
      set(text "${ARGV${last}}")
      if(NOT id MATCHES "^[0-9]+$" OR id GREATER 65535)
        message(FATAL_ERROR "orv_add_resources: string id ${id} is outside 0..65535")
      endif()
      string(HEX "${text}" hex)
      string(APPEND manifest "STRING;${id};${hex}\n")
      math(EXPR i "${i} + 3")
    else()
      message(FATAL_ERROR "orv_add_resources: expected RESOURCE or STRING, found \"${kind}\"")
    endif()
  endwhile()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/orv_resources/${target})
  set(manifestFile ${dir}/manifest.txt)
  set(output ${dir}/resources.cpp)
  _orv_write_if_changed("${manifestFile}" "${manifest}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifestFile} -DOUTPUT=${output} -DTARGET=${target}
            -P ${ORV_RESOURCES_SCRIPT}
    DEPENDS ${manifestFile} ${files} ${ORV_RESOURCES_SCRIPT}
    COMMENT "Embedding the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
