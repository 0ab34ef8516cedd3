// The colour schemes: the ink of the next dot, by the scheme the loop drew
// for the current figure.
#pragma once

#include <cstdint>

#include "saver/figures.h"

namespace saver {

inline constexpr int32_t kSchemeCount = 17;

// The channels a scheme gives for the state's point, before the colour
// command keeps their low 8 bits. Scheme 3 uses the figure's solid colour
// instead (solid is true, the channels are 0). False for a scheme number
// outside 1..17, which leaves the ink as it is. Random channels are drawn
// from blue toward red.
struct SchemeInk {
  bool solid = false;
  int32_t red = 0, green = 0, blue = 0;
};
bool ComputeSchemeInk(const SaverState& st, SchemeInk& ink);

// Sets the ink (background always black) for the next dot.
void StepColourScheme(const SaverState& st);

}  // namespace saver
