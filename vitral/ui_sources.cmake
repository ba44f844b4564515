# View model, layout, widget store, text.
list(APPEND VITRAL_SOURCES widget.cpp fontstash.cpp fonts.cpp)
