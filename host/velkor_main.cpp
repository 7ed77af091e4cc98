// velkor: the overlay on a simulated console.
#include "velkorhost/auto_start.hpp"
#include "velkorhost/host_main.hpp"
#include "velkorhost/list_catalogue.hpp"
#include "version.hpp"

// The overlay's own entry; on the host its main is renamed so that this one can run it.
int velkorMain(int argc, char** argv);

int main(int argc, char** argv) {
    return velkorhost::hostMain(argc, argv, &velkorMain, "velkor", VersionString, &velkorhost::listCatalogue,
                               &velkorhost::switchAutoStart);
}
