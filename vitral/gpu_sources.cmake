# Renderer, pipeline, batches, clipping, frame cycle.
list(APPEND VITRAL_SOURCES
  vk.cpp gpu_choice.cpp renderer.cpp swapchain.cpp frame.cpp pipeline.cpp
  draw.cpp clip.cpp text_gpu.cpp image.cpp overlay.cpp sdl.cpp vk_image.cpp)

# The two shaders: GLSL compiled to SPIR-V 1.0, validated, and embedded as
# word arrays.
find_program(GLSLC glslc REQUIRED)
find_program(SPIRV_VAL spirv-val REQUIRED)
set(VITRAL_SHADER_OUT ${CMAKE_CURRENT_BINARY_DIR}/shaders)
file(MAKE_DIRECTORY ${VITRAL_SHADER_OUT})
foreach(stage vert frag)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/shaders/ui.${stage})
  set(spv ${VITRAL_SHADER_OUT}/ui.${stage}.spv)
  set(cpp ${VITRAL_SHADER_OUT}/ui_${stage}_spv.cpp)
  add_custom_command(
    OUTPUT ${spv} ${cpp}
    COMMAND ${GLSLC} --target-env=vulkan1.0 -O -o ${spv} ${src}
    COMMAND ${SPIRV_VAL} --target-env vulkan1.0 ${spv}
    COMMAND ${CMAKE_COMMAND} -DSPV=${spv} -DSYMBOL=g_ui_${stage}_spv -DOUT=${cpp}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/shaders/embed.cmake
    DEPENDS ${src} ${CMAKE_CURRENT_SOURCE_DIR}/shaders/embed.cmake
    COMMENT "Compiling shader ui.${stage}"
    VERBATIM)
  list(APPEND VITRAL_SOURCES ${cpp})
endforeach()

# Standalone mode's window system.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
list(APPEND VITRAL_LIBS PkgConfig::SDL2)
