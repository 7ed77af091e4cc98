/*
 * Adds up the present counts of the display's layers; no layers give 0.
 */
#include "velkorhost/frames_presented.hpp"

namespace velkorhost {

u64 framesPresented(const nxhost::Display& display) {
    u64 frames = 0;
    for (const nxhost::LayerInfo& layer : display.layers()) frames += layer.presents;
    return frames;
}

}  // namespace velkorhost
