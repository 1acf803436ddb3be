/* Loaded with LD_PRELOAD into a tool linked with a shared MongoDB C driver:
 * holds the driver's SRV polling thread at the entry of its rescan (the
 * driver calls it through its own exported symbol) until the test lets it
 * go, by then the server monitors have found the replica set. The files in
 * $SRV_POLLING_HOLD_DIR say how far it got: "held" when the thread arrived,
 * "returned" when the driver's rescan came back. The test makes "release".
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static const char* mark(const char* name, char (*path)[4096]) {
  snprintf(*path, sizeof *path, "%s/%s", getenv("SRV_POLLING_HOLD_DIR"), name);
  return *path;
}

static void touch(const char* name) {
  char path[4096];
  FILE* file = fopen(mark(name, &path), "w");
  if (file) fclose(file);
}

static int exists(const char* name) {
  char path[4096];
  return access(mark(name, &path), F_OK) == 0;
}

void mongoc_topology_rescan_srv(void* topology) {
  void (*rescan)(void*) = (void (*)(void*))dlsym(RTLD_NEXT, "mongoc_topology_rescan_srv");
  static int first = 1;
  if (first) {
    /* Only the first call is held: the thread's later ones come a minute
     * apart, after the run. 30 s at most, should the test never let go. */
    first = 0;
    touch("held");
    struct timespec tick = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 3000 && !exists("release"); i++) nanosleep(&tick, NULL);
  }
  rescan(topology);
  touch("returned");
}
