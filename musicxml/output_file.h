// The files the command line writes (the score, its pictures), each put in
// place whole or not at all, and never over a file that is not the user's
// score to replace.
//
// A file is first checked (CheckOutput), then written to a temporary file
// beside it (StagedFile::Write) and only then renamed over it
// (StagedFile::Commit), so that several files can all be written before any
// of them replaces what was there. A temporary file is removed when it is not
// committed, and also when the process is interrupted (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) while it exists; one left by a harder kill is named
// "NAME.rhythmgraft-unfinished-XXXXXX".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace musicxml {

// Where a named output leads, and what the written file takes from the file
// it replaces.
struct OutputTarget {
  std::string named;  // as the user wrote it, for messages
  std::string path;   // through symbolic links, in its folder's real path
  bool exists = false;
  mode_t mode = 0;  // the replaced file's permissions, or a new file's
  uid_t owner = 0;
  gid_t group = 0;
  dev_t device = 0;
  ino_t inode = 0;

  // The same file as this one, by device and inode: an existing path, or
  // another target that will be written.
  bool IsFile(const std::string& other) const;
  bool IsSameAs(const OutputTarget& other) const;
};

// Checks that named may be written: a symbolic link is followed to its
// target (which is then what gets replaced), the folder exists and may be
// written in, and an existing file there is a regular file. False, with a
// line naming the file and the reason, otherwise.
bool CheckOutput(const std::string& named, OutputTarget& target, std::string& error);

// Where a file's bytes go as they are made, so that a large file is never
// held whole in memory.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Append(const char* data, size_t size) = 0;
  void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }
};

// Bytes kept whole in memory, for what must hold a file's text.
class StringSink : public ByteSink {
 public:
  void Append(const char* data, size_t size) override { text.append(data, size); }
  std::string text;
};

// Makes a file's contents into a sink; false, with the reason, when it
// cannot (the file is then not written).
using FileContents = std::function<bool(ByteSink& out, std::string& error)>;

// Contents made already; bytes must outlive the write.
FileContents Holding(const std::string& bytes);

class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Writes bytes to a temporary file beside the target, with the mode (and,
  // where the process may, the owner) of the file it will replace.
  bool Write(const OutputTarget& target, const std::string& bytes, std::string& error);
  // The same, the contents written as they are made.
  bool Write(const OutputTarget& target, const FileContents& contents, std::string& error);
  // Renames the temporary file over the target.
  bool Commit(std::string& error);

 private:
  void Discard();

  OutputTarget target_;
  std::string temporary_;
  int slot_ = -1;  // in the list the signal handler cleans
};

// Checks, writes and commits one file.
bool ReplaceFile(const std::string& named, const std::string& bytes, std::string& error);
bool ReplaceFile(const std::string& named, const FileContents& contents, std::string& error);

// A system error as a musician can act on it ("the disk is full").
std::string FileProblem(int code);

// An error code and what it means to a musician, a row of a table.
struct CodeText {
  int code;
  const char* text;
};

// The text of code in table; nullptr when the table has no row for it.
template <size_t Rows>
const char* TextOf(const CodeText (&table)[Rows], int code) {
  for (const CodeText& row : table) {
    if (row.code == code) return row.text;
  }
  return nullptr;
}

}  // namespace musicxml
