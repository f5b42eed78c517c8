#include <csignal>

#include "store/database.hpp"
#include "store/postgres/pg.hpp"

namespace store {
namespace {

volatile std::sig_atomic_t noted = 0;

}  // namespace

void interrupt(int signal) noexcept {
  if (noted == 0) noted = signal;
  postgres::cancel_statements();
}

int interrupted() noexcept { return noted; }

void stop_if_interrupted() {
  if (noted != 0) throw Error(Error::Kind::interrupted, "the program was told to end");
}

}  // namespace store
