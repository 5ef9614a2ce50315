#include <string>

class CPelVantor;

// Export entry point the host resolves by name.
extern "C" void writeModelWRL(const std::string&, CPelVantor*) {}
