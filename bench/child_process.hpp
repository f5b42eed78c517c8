#pragma once
// Running the program (or a floor) as a child process and measuring it: its
// processor time (user and system), its time on the clock and its peak
// resident memory. On a machine shared with other work the processor time
// varies much less than the clock, so the ratios use it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

struct Measure {
  double seconds = 0.0;  // processor time
  double wall = 0.0;
  double peak_mib = 0.0;
};

inline double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

enum class Stderr { shown, discarded };

// Runs `args` (the program first) with its standard output thrown away;
// throws when it fails.
inline Measure run_child(const std::vector<std::string>& args, Stderr err = Stderr::shown) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (err == Stderr::discarded) dup2(null, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(fmt::format("{} failed (status {})", fmt::join(args, " "), status));
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), took.count(),
          static_cast<double>(usage.ru_maxrss) / 1024.0};  // ru_maxrss is in KiB
}

}  // namespace bench
