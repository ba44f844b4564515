#include "vitral/overlay.h"

#include "vitral/renderer.h"

namespace vitral {

// Nothing queues overlays before the view model draws them.
void overlay_pass(Renderer* r) { (void)r; }

}  // namespace vitral
