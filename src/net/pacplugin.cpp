#include "net/pacplugin.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvane {

namespace {

// libproxy loads its plugins by full path from <libdir>/libproxy/<version>/modules, the PAC
// runners named pacrunner_<engine>.so; the path is taken from what is loaded, not guessed.
bool isPacRunner(const char *path)
{
    if (path == nullptr || std::strstr(path, "/libproxy/") == nullptr)
        return false;
    return std::strncmp(std::strrchr(path, '/') + 1, "pacrunner_", std::strlen("pacrunner_")) == 0;
}

int collectPacRunner(dl_phdr_info *info, size_t, void *runners)
{
    if (isPacRunner(info->dlpi_name))
        static_cast<std::vector<std::string> *>(runners)->emplace_back(info->dlpi_name);
    return 0;
}

} // namespace

void keepPacRunnersLoaded()
{
    std::vector<std::string> runners;
    dl_iterate_phdr(collectPacRunner, &runners);
    for (const std::string &runner : runners) {
        // RTLD_NOLOAD only reopens what libproxy loaded; RTLD_NODELETE then survives libproxy's
        // dlclose, and keeps what the plugin depends on (JavaScriptCore) mapped as well.
        if (void *handle = dlopen(runner.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(handle);
    }
}

} // namespace corvane
