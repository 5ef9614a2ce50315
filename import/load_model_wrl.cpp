#include <string>

class CPelDBRoot;

// Import entry point the host resolves by name.
extern "C" CPelDBRoot* loadModelWRL(const std::string&, unsigned int) { return nullptr; }
