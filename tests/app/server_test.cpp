// What only a server has: programs at once, a lost connection, logins, and
// copying a payroll between the stores.
#include "app_fixture.hpp"

namespace app_test {
namespace {

class Server : public App {};

TEST_P(Server, Placeholder) { SUCCEED(); }

INSTANTIATE_TEST_SUITE_P(Stores, Server, ::testing::Values(Store::postgresql), store_name);

}  // namespace
}  // namespace app_test
