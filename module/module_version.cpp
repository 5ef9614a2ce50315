// The module's version, for a host that shows or checks which module it loaded.
extern "C" [[gnu::visibility("default")]] const char* moduleVersionWRL() {
  return PEL_MODULE_VERSION;
}
