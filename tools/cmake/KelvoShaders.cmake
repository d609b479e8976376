# Shader programs are HLSL compiled to SPIR-V at build time by glslang. D3D
# registers keep their numbers with one shift per class: bN -> binding N,
# sN -> 16 + N, tN -> 32 + N, uN -> 160 + N. Input semantics stay on the
# module as UserSemantic decorations so input layouts can match them.
#
# kelvo_hlsl_shader(<target> <file.hlsl> <vert|frag|geom>
#                   EMBED <symbol> | INSTALL <path under resources/>
#                   [DEFINES <NAME=VALUE>...])
#   EMBED: the module becomes `<symbol>` (bytes) and `<symbol>_size` in a
#          generated <symbol>.h/.cpp compiled into <target>.
#   INSTALL: the module is written to ${KELVO_BIN_DIR}/resources/<path> when
#            <target> is built.

set(KELVO_HLSL_FLAGS -D -V -e main -g --hlsl-iomap -fhlsl_functionality1
  --shift-cbuffer-binding 0 --shift-sampler-binding 16 --shift-texture-binding 32 --shift-UAV-binding 160)

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: turn SPV_FILE into a byte array named SYMBOL in OUT_DIR.
  file(READ ${SPV_FILE} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  file(WRITE ${OUT_DIR}/${SYMBOL}.h
    "#pragma once\n// Generated from ${SOURCE_NAME}; SPIR-V module bytes.\n#include <cstddef>\n\n"
    "extern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}_size;\n")
  file(WRITE ${OUT_DIR}/${SYMBOL}.cpp
    "#include \"${SYMBOL}.h\"\n\nalignas(4) const unsigned char ${SYMBOL}[] = {\n  ${bytes}\n};\n"
    "const std::size_t ${SYMBOL}_size = ${size};\n")
  return()
endif()

set(KELVO_SHADERS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(kelvo_hlsl_shader target source stage)
  cmake_parse_arguments(ARG "" "EMBED;INSTALL" "DEFINES" ${ARGN})
  if(NOT stage MATCHES "^(vert|frag|geom)$")
    message(FATAL_ERROR "kelvo_hlsl_shader: unknown stage '${stage}'")
  endif()
  if(NOT IS_ABSOLUTE ${source})
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  endif()
  get_filename_component(name ${source} NAME_WE)
  set(defines "")
  foreach(d IN LISTS ARG_DEFINES)
    list(APPEND defines -D${d})
  endforeach()

  if(ARG_EMBED)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/shaders)
    set(spv ${out_dir}/${ARG_EMBED}.spv)
    add_custom_command(
      OUTPUT ${out_dir}/${ARG_EMBED}.cpp ${out_dir}/${ARG_EMBED}.h
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${GLSLANG_VALIDATOR} ${KELVO_HLSL_FLAGS} -S ${stage} ${defines} -o ${spv} ${source}
      COMMAND ${CMAKE_COMMAND} -DSPV_FILE=${spv} -DOUT_DIR=${out_dir} -DSYMBOL=${ARG_EMBED}
              -DSOURCE_NAME=${name}.hlsl -P ${KELVO_SHADERS_SCRIPT}
      DEPENDS ${source} ${KELVO_SHADERS_SCRIPT}
      COMMENT "Compiling ${name}.hlsl (${stage}) into ${ARG_EMBED}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out_dir}/${ARG_EMBED}.cpp)
    target_include_directories(${target} PRIVATE ${out_dir})
  elseif(ARG_INSTALL)
    set(spv ${KELVO_BIN_DIR}/resources/${ARG_INSTALL})
    get_filename_component(spv_dir ${spv} DIRECTORY)
    add_custom_command(
      OUTPUT ${spv}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${spv_dir}
      COMMAND ${GLSLANG_VALIDATOR} ${KELVO_HLSL_FLAGS} -S ${stage} ${defines} -o ${spv} ${source}
      DEPENDS ${source}
      COMMENT "Compiling ${name}.hlsl (${stage}) into resources/${ARG_INSTALL}"
      VERBATIM)
    string(MAKE_C_IDENTIFIER "${target}_${ARG_INSTALL}" step)
    add_custom_target(${step} DEPENDS ${spv})
    add_dependencies(${target} ${step})
  else()
    message(FATAL_ERROR "kelvo_hlsl_shader: give EMBED <symbol> or INSTALL <path>")
  endif()
endfunction()
