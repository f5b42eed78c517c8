/*
 * Reads a password either twice from the controlling terminal with echo off, or once from standard
 * input. Both ways return the line without its line end, and neither judges the password: an empty
 * one is returned as it is.
 */
#include "cli/password_input.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "base/exit_status.hpp"

namespace app::cli {
namespace {

// One line from the terminal `fd`, echo off for the while.
std::string ask(int fd, std::string_view prompt) {
  // A prompt that cannot be written is no reason to stop; the named result only quiets the
  // compiler's warning.
  [[maybe_unused]] const ssize_t shown = ::write(fd, prompt.data(), prompt.size());
  termios before{};
  // If the settings cannot be read they are left alone, and the line is read all the same.
  const bool terminal = tcgetattr(fd, &before) == 0;
  if (terminal) {
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops input typed but not yet read, so keys pressed before the prompt do not
    // end up in the password.
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  if (terminal) tcsetattr(fd, TCSAFLUSH, &before);
  // The user's Enter was not echoed, so the line break is written here to keep the next prompt off
  // this line.
  [[maybe_unused]] const ssize_t ended = ::write(fd, "\n", 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string password_from_terminal() {
  // /dev/tty is the terminal even when standard input is redirected. O_NOCTTY keeps the open from
  // changing the controlling terminal, and O_CLOEXEC keeps the descriptor from programs started
  // later.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    throw Failure(Exit::usage, "there is no terminal to ask the password on: give it on standard input with "
                               "--password-stdin");
  }
  const std::string first = ask(fd, "Password: ");
  const std::string again = ask(fd, "The same password again: ");
  ::close(fd);
  if (first != again) throw Failure(Exit::usage, "the two passwords differ; nothing was changed");
  return first;
}

std::string password_from_stdin() {
  std::string line;
  // At the end of input the line stays empty, and an empty password is returned instead of an
  // error.
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace app::cli
