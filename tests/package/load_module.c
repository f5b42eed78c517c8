/* Loads the module from a process that does not link the host library, as a
 * plain C host or a scripting language would: the module brings the host
 * library along from its own install folder.
 *
 *   load_module MODULE-FILE HOST-LIBRARY-FOLDER
 *
 * Exits 0 when the module loaded, its host library came from
 * HOST-LIBRARY-FOLDER and PGDTA@F ran; 1 otherwise. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <libgen.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char host_library[PATH_MAX];

static int find_host_library(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  (void)data;
  if (strstr(info->dlpi_name, "/libpgdtahost.so.") == NULL) return 0;
  if (realpath(info->dlpi_name, host_library) == NULL) snprintf(host_library, sizeof host_library, "%s", info->dlpi_name);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MODULE-FILE HOST-LIBRARY-FOLDER\n", argv[0]);
    return 1;
  }
  if (dl_iterate_phdr(find_host_library, NULL) != 0) {
    fprintf(stderr, "the host library %s is loaded before the module\n", host_library);
    return 1;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "cannot load the module %s: %s\n", argv[1], dlerror());
    return 1;
  }
  void (*pgdta)(void) = NULL;
  *(void**)(&pgdta) = dlvsym(module, "PGDTA", "F");
  if (pgdta == NULL) {
    fprintf(stderr, "the module %s does not export PGDTA@F\n", argv[1]);
    return 1;
  }
  if (dl_iterate_phdr(find_host_library, NULL) == 0) {
    fprintf(stderr, "the module %s loaded without a host library\n", argv[1]);
    return 1;
  }
  char expected[PATH_MAX];
  char folder[PATH_MAX];
  snprintf(folder, sizeof folder, "%s", host_library);
  if (realpath(argv[2], expected) == NULL || strcmp(dirname(folder), expected) != 0) {
    fprintf(stderr, "the module's host library %s is not from %s\n", host_library, argv[2]);
    return 1;
  }
  /* No store is installed: the call finds no installment and changes nothing. */
  pgdta();
  printf("%s ran with the host library %s\n", argv[1], host_library);
  return 0;
}
