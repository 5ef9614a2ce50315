#pragma once
#include <string>

#include "module_entry_points.h"

// The module's entry points, resolved with dlsym the way the authoring host does.
struct PelModule {
  void* handle = nullptr;
  std::string path;  // the file opened
  LoadModelFunction loadModelWRL = nullptr;
  WriteModelFunction writeModelWRL = nullptr;
  ModuleVersionFunction moduleVersionWRL =
      nullptr;  // null for a module that does not tell its version
};

// Opens libPelInteropVRML.so: the file beside the executable, else the one in the installed
// plug-in folder (found from the executable's folder), else the file $PELVRML_MODULE names.
// The first that exists is the one opened. On failure returns false and puts the reason in
// `error`.
bool open_module(PelModule& module, std::string& error);
void close_module(PelModule& module);

// The module, open for as long as this object lives. Host objects the module made must be
// released before it closes: some of them (data arrays) run code that lives in the module.
class OpenModule {
 public:
  OpenModule() = default;
  ~OpenModule() { close_module(m_module); }
  OpenModule(const OpenModule&) = delete;
  OpenModule& operator=(const OpenModule&) = delete;

  bool open(std::string& error) { return open_module(m_module, error); }
  const PelModule& get() const { return m_module; }

 private:
  PelModule m_module;
};
