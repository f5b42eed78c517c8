#pragma once
// Symbols of the host library that the module and host applications use.
#if defined(_WIN32)
#  if defined(PGDTA_HOST_BUILDING)
#    define HOST_API __declspec(dllexport)
#  else
#    define HOST_API __declspec(dllimport)
#  endif
#else
#  define HOST_API __attribute__((visibility("default")))
#endif
