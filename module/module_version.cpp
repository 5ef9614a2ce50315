// The module's version, for a host that shows or checks which module it loaded.
#include "module_entry_points.h"

const char* moduleVersionWRL() { return PEL_MODULE_VERSION; }
