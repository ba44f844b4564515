# Image cache, overlay queue and pass, drawing view trees. image.cpp and
# overlay.cpp may also be listed with the renderer's sources.
list(APPEND VITRAL_SOURCES image.cpp overlay.cpp render_view.cpp controls.cpp)
list(REMOVE_DUPLICATES VITRAL_SOURCES)
