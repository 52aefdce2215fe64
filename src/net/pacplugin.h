#pragma once

// libproxy 0.4 runs PAC scripts in a plugin (pacrunner_webkit.so, with JavaScriptCore). At exit
// Qt frees libproxy's factory, which unloads that plugin and JavaScriptCore with it, while
// threads JavaScriptCore started still run its code and its thread-exit destructors are still
// registered: the process then crashes in unmapped code (libproxy issue #209).

namespace corvane {

// Marks the PAC runner plugins libproxy has loaded so far, and so what they load, as never to be
// unloaded; their code then stays mapped until the process ends. Call it after a proxy query
// (libproxy loads its plugins at the first one); it does nothing when none is loaded.
void keepPacRunnersLoaded();

} // namespace corvane
