# Renderer, pipeline, batches, clipping, frame cycle.
list(APPEND VITRAL_SOURCES renderer.cpp)
