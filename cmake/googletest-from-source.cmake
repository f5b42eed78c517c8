# GoogleTest built from its sources (PGDTA_GTEST_SOURCE_DIR, for instance the
# sources that Debian's googletest package puts in /usr/src/googletest), for
# builds that have no installed GoogleTest of their target, such as the cross
# build for Windows. Afterwards find_package(GTest) finds these targets.
include(FetchContent)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
FetchContent_Declare(GTest SOURCE_DIR ${PGDTA_GTEST_SOURCE_DIR} OVERRIDE_FIND_PACKAGE)
FetchContent_MakeAvailable(GTest)
