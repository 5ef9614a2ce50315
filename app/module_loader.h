#pragma once
#include <string>

class CPelDBRoot;
class CPelVantor;

// The module's two entry points, resolved with dlsym the way the authoring host does.
struct PelModule {
  using LoadFn = CPelDBRoot* (*)(const std::string&, unsigned int);
  using WriteFn = void (*)(const std::string&, CPelVantor*);
  void* handle = nullptr;
  LoadFn loadModelWRL = nullptr;
  WriteFn writeModelWRL = nullptr;
};

// Opens libPelInteropVRML.so: $PELVRML_MODULE if set, else the file beside the executable.
// On failure returns false and puts the reason in `error`.
bool open_module(PelModule& module, std::string& error);
void close_module(PelModule& module);
