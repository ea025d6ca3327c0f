// The command line run as a musician runs it: a process, its exit status and
// what it printed.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cli {

struct Outcome {
  int status = -1;  // the exit status; 128 + the signal for a process killed by one
  std::string out;
  std::string err;
};

// A new empty folder under the system's temporary folder; empty when none
// can be made.
inline std::filesystem::path NewFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
}

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How the process starts: its working folder, a limit on the size of the
// files it may write (none by default), its PATH (this one's when null) and
// its umask.
struct Launch {
  std::filesystem::path folder;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  const char* path = nullptr;
  mode_t umask = 022;
};

// Runs program with arguments, given as they are (no shell), with the umask
// of launch;
// what it prints goes to files in capture, outside the folder it works in.
inline Outcome Run(const std::string& program, const std::vector<std::string>& arguments, const Launch& launch,
                   const std::filesystem::path& capture) {
  const std::filesystem::path out = capture / "stdout";
  const std::filesystem::path err = capture / "stderr";
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
    if (outFile < 0 || errFile < 0 || dup2(outFile, 1) < 0 || dup2(errFile, 2) < 0 ||
        chdir(launch.folder.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(126);
    }
    umask(launch.umask);
    if (launch.path != nullptr) setenv("PATH", launch.path, 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), Slurp(out), Slurp(err)};
}

}  // namespace cli
