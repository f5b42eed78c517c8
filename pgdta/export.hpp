#pragma once
// The one export of the module. On ELF it carries the symbol version F (see
// pgdta.map): hosts find it with dlvsym(handle, "PGDTA", "F").
#if defined(_WIN32)
#  define PGDTA_EXPORT
#else
#  define PGDTA_EXPORT __attribute__((visibility("default")))
#endif
extern "C" PGDTA_EXPORT void PGDTA() noexcept;
