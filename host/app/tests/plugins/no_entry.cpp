// A shared library that is not a plug-in: it exports no entry point.
extern "C" int velmora_not_a_plugin() { return 0; }
