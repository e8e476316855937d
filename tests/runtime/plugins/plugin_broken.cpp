// A test plug-in that cannot be loaded: it needs a function that nothing defines.
extern "C" int orv_test_symbol_nobody_defines();

extern "C" __attribute__((visibility("default"))) int PluginBroken() {
  return orv_test_symbol_nobody_defines();
}
