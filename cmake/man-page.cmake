# The man page pgdta(1), made by pandoc from docs/reference.md with every
# build, and installed in man1.
find_program(PGDTA_PANDOC pandoc)
if(NOT PGDTA_PANDOC)
  message(FATAL_ERROR "pandoc was not found: it makes the man page pgdta(1) from docs/reference.md "
    "(tools/install-deps installs it). Configure with -DPGDTA_MAN_PAGE=OFF to build without the man page.")
endif()

set(PGDTA_MAN_PAGE_FILE ${PROJECT_BINARY_DIR}/man/pgdta.1)
add_custom_command(OUTPUT ${PGDTA_MAN_PAGE_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${PGDTA_PANDOC} --standalone --from markdown --to man --metadata "footer=pgdta ${PROJECT_VERSION}"
    --output ${PGDTA_MAN_PAGE_FILE} ${PROJECT_SOURCE_DIR}/docs/reference.md
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/reference.md
  COMMENT "Making the man page pgdta(1) from docs/reference.md"
  VERBATIM)
add_custom_target(pgdta_man_page ALL DEPENDS ${PGDTA_MAN_PAGE_FILE})
