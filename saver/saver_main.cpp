#include "saver/saver.h"

namespace saver {

int32_t SaverMain() { return 0; }

}  // namespace saver
