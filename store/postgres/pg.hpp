#pragma once
// A thin layer over libpq: an owned connection and owned results, errors as
// store::Error with the server's SQLSTATE sorted into its kind.
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"

namespace store::postgres {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class Connection {
 public:
  // Throws Error missing when the server has no such database, Error other
  // when it cannot be reached or refuses the login.
  explicit Connection(const std::string& conninfo);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  [[nodiscard]] PGconn* handle() const { return conn_; }
  // "database D on H:P as U": for messages, never a password.
  [[nodiscard]] const std::string& name() const { return name_; }

  // Runs statements without parameters; returns the last result.
  Result exec(std::string_view sql);
  // One statement with text parameters (nullptr for NULL).
  Result exec(std::string_view sql, const std::vector<const char*>& params);
  // Throws unless `r` is a success of its kind; `doing` opens the message.
  void check(const Result& r, std::string_view doing = {}) const;

 private:
  PGconn* conn_ = nullptr;
  PGcancel* cancel_ = nullptr;  // for cancel_statements()
  std::string name_;
};

// Asks the server to cancel what each open connection runs (a wait for a
// lock, say): the statement fails, and its transaction with it. Safe in a
// signal handler.
void cancel_statements() noexcept;

// "?1" to "$1", outside quoted texts and names.
std::string numbered_parameters(std::string_view sql);
// A name as SQL writes it: "x""y".
std::string quote_name(std::string_view name);

// The schemas a search_path setting names, unquoted, with $user as `user`.
std::vector<std::string> search_path_names(std::string_view setting, std::string_view user);

}  // namespace store::postgres
