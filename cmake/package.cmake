# What `cmake --install` puts below the prefix: the host library with its
# headers, the module, the program with its man page and bash completion
# when it is built, the documentation, and the files by which other builds
# find them (CMake package, pkg-config).
include(CMakePackageConfigHelpers)

install(TARGETS pgdta_host EXPORT pgdtaTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS pgdta EXPORT pgdtaTargets LIBRARY DESTINATION ${PGDTA_MODULE_INSTALL_DIR})
if(TARGET pgdta_app)
  install(TARGETS pgdta_app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Where bash-completion looks for a command's completion, by its name.
  install(FILES ${PROJECT_SOURCE_DIR}/completion/pgdta.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pgdta)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
if(PGDTA_MAN_PAGE_FILE)
  install(FILES ${PGDTA_MAN_PAGE_FILE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(NOT WIN32)
  # The hosts of tests/package load the module with dlopen.
  install(FILES ${PROJECT_SOURCE_DIR}/tests/package/CMakeLists.txt ${PROJECT_SOURCE_DIR}/tests/package/host.cpp
    ${PROJECT_SOURCE_DIR}/tests/package/load_module.c
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# find_package(pgdta 1 CONFIG): the targets pgdta::host and pgdta::module.
set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pgdta)
install(EXPORT pgdtaTargets NAMESPACE pgdta:: DESTINATION ${config_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pgdtaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pgdtaConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pgdtaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pgdtaConfig.cmake ${PROJECT_BINARY_DIR}/pgdtaConfigVersion.cmake
  DESTINATION ${config_dir})

# pkg-config --cflags --libs pgdta-host. Paths are taken from the file's own
# folder, so a moved prefix still holds.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
pgdta_install_path_between(pc_to_prefix ${pc_dir} .)
pgdta_install_path_between(pc_to_libdir ${pc_dir} ${CMAKE_INSTALL_LIBDIR})
pgdta_install_path_between(pc_to_includedir ${pc_dir} ${CMAKE_INSTALL_INCLUDEDIR})
pgdta_install_path_between(pc_to_moduledir ${pc_dir} ${PGDTA_MODULE_INSTALL_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/pgdta-host.pc.in ${PROJECT_BINARY_DIR}/pgdta-host.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pgdta-host.pc DESTINATION ${pc_dir})
