#include "musicxml/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace musicxml {

namespace {

// The temporary files that exist now, for the signal handler to remove: a
// fixed table, since a handler may not allocate. The command line stages at
// most three files at once (the score and two pictures).
constexpr int PendingSlots = 4;
constexpr size_t PendingPathSize = 4096;
char pendingPaths[PendingSlots][PendingPathSize];
volatile sig_atomic_t pendingUsed[PendingSlots];

constexpr std::array<int, 4> CleanedSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[CleanedSignals.size()];
bool handlersInstalled = false;

extern "C" void RemovePendingAndResignal(int signal) {
  for (int slot = 0; slot < PendingSlots; ++slot) {
    if (pendingUsed[slot] != 0) unlink(pendingPaths[slot]);
  }
  // The signal then does what it did before: it ends the process, usually.
  for (size_t i = 0; i < CleanedSignals.size(); ++i) {
    if (CleanedSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
  }
  raise(signal);
}

// Those signals wait while the table changes, so that the handler never sees
// a file created but not listed, or listed but renamed away.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : CleanedSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

void InstallHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  for (size_t i = 0; i < CleanedSignals.size(); ++i) {
    sigaction(CleanedSignals[i], nullptr, &previousActions[i]);
    // A signal the user had ignored (nohup) stays ignored.
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemovePendingAndResignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : CleanedSignals) sigaddset(&action.sa_mask, signal);
    sigaction(CleanedSignals[i], &action, nullptr);
  }
}

// Creates the temporary file from pattern and lists it. -1 with errno set
// when it cannot.
int CreatePending(const std::string& pattern, int& slot) {
  if (pattern.size() >= PendingPathSize) {
    errno = ENAMETOOLONG;
    return -1;
  }
  SignalsHeld held;
  InstallHandlers();
  slot = 0;
  while (slot < PendingSlots && pendingUsed[slot] != 0) ++slot;
  if (slot == PendingSlots) {
    errno = EMFILE;
    return -1;
  }
  std::memcpy(pendingPaths[slot], pattern.c_str(), pattern.size() + 1);
  const int descriptor = mkostemp(pendingPaths[slot], O_CLOEXEC);
  if (descriptor >= 0) pendingUsed[slot] = 1;
  return descriptor;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool ReadLink(const std::string& path, std::string& target) {
  std::string buffer(4096, '\0');
  const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
  if (length < 0 || static_cast<size_t>(length) == buffer.size()) return false;
  target.assign(buffer.data(), static_cast<size_t>(length));
  return true;
}

// Bytes written to an open file through a buffer. The first failure is kept
// (its errno) and what comes after it is dropped.
class FileSink : public ByteSink {
 public:
  explicit FileSink(int descriptor) : descriptor_(descriptor) { buffer_.reserve(Capacity); }

  void Append(const char* data, size_t size) override {
    if (buffer_.size() + size > Capacity) Flush();
    if (size >= Capacity) {
      WriteAll(data, size);
    } else {
      buffer_.append(data, size);
    }
  }

  // Writes what is buffered; the errno of the first failure, 0 when none.
  int Finish() {
    Flush();
    return failure_;
  }

 private:
  static constexpr size_t Capacity = 64 * 1024;

  void Flush() {
    WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  void WriteAll(const char* data, size_t size) {
    for (size_t done = 0; failure_ == 0 && done < size;) {
      const ssize_t written = write(descriptor_, data + done, size - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        failure_ = written == 0 ? EIO : errno;
        return;
      }
      done += static_cast<size_t>(written);
    }
  }

  int descriptor_;
  std::string buffer_;
  int failure_ = 0;
};

// The replaced file's owner, where the process may give it: root may give
// any, another user only a group of their own. False when the file stays
// the process's own.
bool KeepOwner(int descriptor, const OutputTarget& target) {
  struct stat made {};
  if (!target.exists || fstat(descriptor, &made) != 0) return false;
  if (made.st_uid == target.owner && made.st_gid == target.group) return true;
  return fchown(descriptor, target.owner, target.group) == 0 ||
         fchown(descriptor, static_cast<uid_t>(-1), target.group) == 0;
}

void SyncFolder(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

constexpr CodeText Problems[] = {
    {ENOSPC, "the disk is full"},
    {EDQUOT, "the disk quota is used up"},
    {EROFS, "the disk is read-only"},
    {EFBIG, "the file would be larger than this process may write"},
    {EIO, "the disk failed to read or write (input/output error)"},
    {ENOENT, "there is no such file"},
    {ENOTDIR, "a folder on its path is not a folder"},
    {EISDIR, "it is a folder"},
    {ELOOP, "its symbolic links go round in a loop"},
    {ENAMETOOLONG, "its name is too long"},
    {EACCES, "permission denied"},
    {EPERM, "not permitted"},
};

}  // namespace

FileContents Holding(const std::string& bytes) {
  return [&bytes](ByteSink& out, std::string&) {
    out.Append(bytes);
    return true;
  };
}

std::string FileProblem(int code) {
  const char* text = TextOf(Problems, code);
  return text != nullptr ? text : std::strerror(code);
}

bool OutputTarget::IsFile(const std::string& other) const {
  struct stat info {};
  return exists && stat(other.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

bool OutputTarget::IsSameAs(const OutputTarget& other) const {
  return path == other.path || (exists && other.exists && device == other.device && inode == other.inode);
}

bool CheckOutput(const std::string& named, OutputTarget& target, std::string& error) {
  target = OutputTarget{};
  target.named = named;
  const auto fail = [&](const std::string& reason) {
    error = (named.empty() ? "\"\"" : named) + ": " + reason;
    return false;
  };
  if (named.empty()) return fail("names no file to write");
  if (named.back() == '/') return fail("names a folder; name a file to write");
  // A symbolic link is written through: the file it names is replaced and
  // the link stays, as an editor that saves by renaming does.
  std::string path = named;
  struct stat info {};
  for (int links = 0;; ++links) {
    if (lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return fail(FileProblem(errno));
      break;
    }
    if (!S_ISLNK(info.st_mode)) {
      target.exists = true;
      break;
    }
    std::string link;
    if (links == 40) return fail(FileProblem(ELOOP));
    if (!ReadLink(path, link)) return fail(FileProblem(errno));
    path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
  }
  if (target.exists) {
    if (S_ISDIR(info.st_mode)) return fail("is a folder; name a file to write");
    if (!S_ISREG(info.st_mode)) {
      return fail("is not a regular file (a device, a pipe or a socket): only a file is replaced");
    }
    target.mode = info.st_mode & 07777;
    target.owner = info.st_uid;
    target.group = info.st_gid;
    target.device = info.st_dev;
    target.inode = info.st_ino;
  } else {
    target.mode = NewFileMode();
  }
  const std::string folder = FolderOf(path);
  struct stat folderInfo {};
  if (stat(folder.c_str(), &folderInfo) != 0) {
    return fail(errno == ENOENT ? "the folder " + folder + " does not exist" : folder + ": " + FileProblem(errno));
  }
  if (!S_ISDIR(folderInfo.st_mode)) return fail(folder + " is not a folder");
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return fail("the folder " + folder + " cannot be written in: " + FileProblem(errno));
  }
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return fail(folder + ": " + FileProblem(errno));
  target.path = (std::strcmp(real, "/") == 0 ? std::string() : std::string(real)) + "/" + BaseOf(path);
  std::free(real);
  return true;
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() {
  if (slot_ < 0) return;
  SignalsHeld held;
  unlink(temporary_.c_str());
  pendingUsed[slot_] = 0;
  slot_ = -1;
  temporary_.clear();
}

bool StagedFile::Write(const OutputTarget& target, const std::string& bytes, std::string& error) {
  return Write(target, Holding(bytes), error);
}

bool StagedFile::Write(const OutputTarget& target, const FileContents& contents, std::string& error) {
  Discard();
  target_ = target;
  const auto fail = [&](int code) {
    error = target.named + ": not written: " + FileProblem(code);
    Discard();
    return false;
  };
  // The name says what the file is, should a kill that cannot be caught
  // leave it behind; the output's own name is cut to leave room for it.
  const std::string pattern =
      FolderOf(target.path) + "/" + BaseOf(target.path).substr(0, 200) + ".rhythmgraft-unfinished-XXXXXX";
  const int descriptor = CreatePending(pattern, slot_);
  if (descriptor < 0) {
    slot_ = -1;
    return fail(errno);
  }
  temporary_ = pendingPaths[slot_];
  // The owner first: changing it clears the set-id bits the mode gives back.
  KeepOwner(descriptor, target);
  if (fchmod(descriptor, target.mode) != 0) {
    const int code = errno;
    close(descriptor);
    return fail(code);
  }
  FileSink sink(descriptor);
  if (!contents(sink, error)) {
    close(descriptor);
    Discard();
    return false;
  }
  int code = sink.Finish();
  if (code == 0 && fsync(descriptor) != 0) code = errno;
  if (close(descriptor) != 0 && code == 0) code = errno;
  return code == 0 || fail(code);
}

bool StagedFile::Commit(std::string& error) {
  if (slot_ < 0) {
    error = target_.named + ": not written: nothing was staged";
    return false;
  }
  {
    SignalsHeld held;
    if (std::rename(temporary_.c_str(), target_.path.c_str()) != 0) {
      error = target_.named + ": not written: " + FileProblem(errno);
      return false;
    }
    pendingUsed[slot_] = 0;
    slot_ = -1;
    temporary_.clear();
  }
  SyncFolder(FolderOf(target_.path));
  return true;
}

bool ReplaceFile(const std::string& named, const FileContents& contents, std::string& error) {
  OutputTarget target;
  StagedFile staged;
  return CheckOutput(named, target, error) && staged.Write(target, contents, error) && staged.Commit(error);
}

bool ReplaceFile(const std::string& named, const std::string& bytes, std::string& error) {
  return ReplaceFile(named, Holding(bytes), error);
}

}  // namespace musicxml
