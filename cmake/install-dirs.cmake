# Where the parts are installed below the prefix, and the paths between them
# that the installed binaries use to find one another wherever the prefix is
# moved. Needs GNUInstallDirs.

# The module lies in a private folder of the library folder; on Windows beside
# the host DLL, where a host finds its DLLs.
if(WIN32)
  set(PGDTA_MODULE_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(PGDTA_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pgdta)
endif()

# The host library's file as a module's loader asks for it, and the module's.
if(WIN32)
  set(PGDTA_HOST_LIBRARY_FILE pgdtahost.dll)
  set(PGDTA_MODULE_FILE_NAME pgdta.dll)
else()
  set(PGDTA_HOST_LIBRARY_FILE libpgdtahost.so.${PROJECT_VERSION_MAJOR})
  set(PGDTA_MODULE_FILE_NAME libpgdta.so)
endif()

# Sets `out` to the path from the install folder `from` to `to` (each
# relative to the prefix, or absolute). Between two folders below the prefix it
# holds wherever the prefix is, also one given only at install time.
function(pgdta_install_path_between out from to)
  foreach(dir IN ITEMS from to)
    if(IS_ABSOLUTE "${${dir}}")
      set(${dir}_full "${${dir}}")
    else()
      set(${dir}_full "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
  endforeach()
  file(RELATIVE_PATH path "${from_full}" "${to_full}")
  string(REGEX REPLACE "/+$" "" path "${path}")
  if(path STREQUAL "")
    set(path ".")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
