// A plug-in with resources of its own, loaded and unloaded by the resource tests.
extern "C" __attribute__((visibility("default"))) int orv_res_plugin_marker() { return 7; }
