#pragma once
// What a request that failed is answered: the HTTP status that stands for
// the program's exit status, and the message the command would have told.
#include <string>

#include "base/exit_status.hpp"

namespace app::web {

struct Refusal {
  int http = 500;
  Exit exit = Exit::failure;
  std::string message;
  // The answer's "exit" in the API when it is no exit status: "forbidden",
  // "not_logged_in".
  const char* kind = nullptr;
};

// Bad usage 400; bad input and a stopped run 422; busy 409; damage and any
// other failure 500.
int http_status_of(Exit exit);
// The name of an exit status in the API's answers: "bad_input", "busy" ...
const char* exit_name(Exit exit);

// The exception being handled, as the request's answer.
Refusal refusal_of_current_exception();

}  // namespace app::web
