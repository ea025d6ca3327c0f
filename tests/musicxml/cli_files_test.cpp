// The command line against the file system and hostile input, run as a
// process in a folder of its own: the exit status and the one line it
// prints, and the folder before and after (every file it must not touch
// unchanged to the byte, no file but the output added, the output's
// permissions and owner kept, no temporary file left).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "musicxml/output_file.h"
#include "musicxml/score_file.h"
#include "tests/musicxml/cli_process.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr int BadInput = 2;

std::string LeadSheet() { return cli::Slurp(std::string(FIXTURES) + "/lead_sheet.musicxml"); }

// Containers written by hand, damaged as no zip library would write them.
struct Member {
  std::string name;
  std::string data;     // as stored: raw deflate for method 8
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc = 0;
  uint32_t size = 0;  // the uncompressed size it declares
  int headerOf = -1;  // its table-of-contents entry points at that member's header
};

uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

Member Stored(const std::string& name, const std::string& data) {
  return Member{name, data, 0, Crc(data), static_cast<uint32_t>(data.size()), -1};
}

void Put(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Zip(const std::vector<Member>& members) {
  std::string out;
  std::string contents;
  std::vector<uint32_t> offsets;
  for (const Member& member : members) {
    offsets.push_back(static_cast<uint32_t>(out.size()));
    for (const auto& [value, bytes] : std::vector<std::pair<uint32_t, int>>{
             {0x04034b50, 4}, {20, 2}, {0, 2}, {member.method, 2}, {0, 2}, {0, 2}, {member.crc, 4},
             {static_cast<uint32_t>(member.data.size()), 4}, {member.size, 4},
             {static_cast<uint32_t>(member.name.size()), 2}, {0, 2}}) {
      Put(out, value, bytes);
    }
    out += member.name + member.data;
  }
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& member = members[i];
    const uint32_t offset = offsets[member.headerOf < 0 ? i : static_cast<size_t>(member.headerOf)];
    for (const auto& [value, bytes] : std::vector<std::pair<uint32_t, int>>{
             {0x02014b50, 4}, {20, 2}, {20, 2}, {0, 2}, {member.method, 2}, {0, 2}, {0, 2}, {member.crc, 4},
             {static_cast<uint32_t>(member.data.size()), 4}, {member.size, 4},
             {static_cast<uint32_t>(member.name.size()), 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 4}, {offset, 4}}) {
      Put(contents, value, bytes);
    }
    contents += member.name;
  }
  std::string end;
  for (const auto& [value, bytes] : std::vector<std::pair<uint32_t, int>>{
           {0x06054b50, 4}, {0, 2}, {0, 2}, {static_cast<uint32_t>(members.size()), 2},
           {static_cast<uint32_t>(members.size()), 2}, {static_cast<uint32_t>(contents.size()), 4},
           {static_cast<uint32_t>(out.size()), 4}, {0, 2}}) {
    Put(end, value, bytes);
  }
  return out + contents + end;
}

// The lead sheet's container with its score member as given, its
// description listing the rootfiles given.
std::string LeadSheetContainer(const std::vector<Member>& scoreMembers,
                               const std::string& rootfiles = "<rootfile full-path=\"score.musicxml\"/>") {
  std::vector<Member> members = {
      Stored("mimetype", "application/vnd.recordare.musicxml"),
      Stored("META-INF/container.xml", "<container><rootfiles>" + rootfiles + "</rootfiles></container>")};
  members.insert(members.end(), scoreMembers.begin(), scoreMembers.end());
  return Zip(members);
}

// Raw deflate of so many MiB of spaces, each MiB flushed whole, so that one
// compressed MiB repeated is the stream: a few hundred KB for hundreds of MB.
std::string DeflatedSpaces(size_t mebibytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2_(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                          static_cast<int>(sizeof(z_stream))),
            Z_OK);
  std::string block(size_t{1} << 20, ' ');
  const auto deflated = [&](std::string& input, int flush) {
    std::string output(64 * 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    deflate(&stream, flush);
    output.resize(output.size() - stream.avail_out);
    return output;
  };
  const std::string piece = deflated(block, Z_FULL_FLUSH);
  std::string nothing;
  const std::string last = deflated(nothing, Z_FINISH);
  deflateEnd(&stream);
  std::string data;
  for (size_t i = 0; i < mebibytes; ++i) data += piece;
  return data + last;
}

// Raw deflate of data, as a container stores a compressed member.
std::string Deflated(const std::string& data) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2_(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                          static_cast<int>(sizeof(z_stream))),
            Z_OK);
  std::string input = data;
  std::string output(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  output.resize(output.size() - stream.avail_out);
  deflateEnd(&stream);
  return output;
}

// What a folder holds, entry by entry: enough to tell that a file was left
// as it was (its bytes, its inode, its permissions and owner).
struct Entry {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  ino_t inode = 0;
  std::string contents;  // a file's bytes (a large one's size), a link's target

  friend bool operator==(const Entry&, const Entry&) = default;
};

std::map<std::string, Entry> Snapshot(const fs::path& folder) {
  std::map<std::string, Entry> entries;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    lstat(item.path().c_str(), &info);
    Entry entry{info.st_mode, info.st_uid, info.st_gid, info.st_ino, {}};
    if (S_ISLNK(info.st_mode)) {
      entry.contents = fs::read_symlink(item.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      entry.contents = info.st_size > (1 << 20) ? std::to_string(info.st_size) : cli::Slurp(item.path());
    }
    entries[item.path().lexically_relative(folder).string()] = entry;
  }
  return entries;
}

// A folder holding every file the cases read or name, made afresh for each.
void MakeScene(const fs::path& folder) {
  const std::string score = LeadSheet();
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  };
  write("in.musicxml", score);
  write("-dash.musicxml", score);
  fs::create_hard_link(folder / "in.musicxml", folder / "hard.musicxml");
  fs::create_symlink("in.musicxml", folder / "sym.musicxml");
  write("kept.musicxml", "an earlier score");
  fs::permissions(folder / "kept.musicxml", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Root may give the file away, and the written file must get it back.
  if (geteuid() == 0) {
    EXPECT_EQ(chown((folder / "kept.musicxml").c_str(), 1234, 1234), 0);
  }
  fs::create_symlink("kept.musicxml", folder / "link.musicxml");
  EXPECT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
  fs::create_directory(folder / "folder");
  write("nul.musicxml", std::string(1, '\0') + score);
  for (const char* voice : {"0", "-1"}) {
    std::string numbered = score;
    numbered.replace(numbered.rfind("<voice>1</voice>"), 16, std::string("<voice>") + voice + "</voice>");
    write(std::string("voice") + voice + ".musicxml", numbered);
  }
  Member twice = Stored("score.musicxml", score);
  write("twice.mxl", LeadSheetContainer({twice, twice}));
  Member overlapping = twice;
  overlapping.headerOf = 1;  // the container description's header
  write("overlap.mxl", LeadSheetContainer({overlapping}));
  Member damaged = twice;
  damaged.crc ^= 1;
  write("badcrc.mxl", LeadSheetContainer({damaged}));
  // A member inflating to less than it declares, its checksum that of what
  // it holds.
  Member shorter{"score.musicxml", Deflated(score), 8, twice.crc, twice.size + 100, -1};
  write("short.mxl", LeadSheetContainer({shorter}));
  // The score named by the XML media type, after a rendition of another type.
  write("typed.mxl", LeadSheetContainer({twice}, "<rootfile full-path=\"score.pdf\" media-type=\"application/pdf\"/>"
                                                 "<rootfile full-path=\"score.musicxml\" "
                                                 "media-type=\"application/vnd.recordare.musicxml+xml\"/>"));
  // A small member claiming to be larger than the limit.
  Member claiming = twice;
  claiming.size = static_cast<uint32_t>(musicxml::MaxScoreBytes + 1);
  write("huge.mxl", LeadSheetContainer({claiming}));
  // 300 MB of spaces in 300 KB, declared as the lead sheet's size.
  write("bomb.mxl", LeadSheetContainer({Member{"score.musicxml", DeflatedSpaces(300), 8, 0, twice.size, -1}}));
}

struct FileCase {
  const char* what;
  std::vector<std::string> arguments;  // names relative to the scene
  int status;
  std::string says;     // in the line printed (stderr when refused, stdout when done)
  std::string written;  // the one file that may change or appear, "" for none
  std::function<void(const fs::path&)> arrange = nullptr;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  const char* member = nullptr;  // the score's name in a container written, which show then reads again
  const char* path = nullptr;  // the process's PATH, when not this one's
  mode_t umask = 022;          // the process's
};

// A case's arrangement: a file of that size, its start given and the rest
// zero bytes (a sparse file, quick to make however large).
std::function<void(const fs::path&)> FileOfSize(const std::string& name, const std::string& start, uintmax_t size) {
  return [=](const fs::path& folder) {
    std::ofstream(folder / name) << start;
    fs::resize_file(folder / name, size);
  };
}

std::vector<std::string> Graft(const std::string& output, std::vector<std::string> more = {}) {
  std::vector<std::string> arguments = {"graft", "in.musicxml", "--source", "P1:2", "--to", "P1:3-7", "-o", output};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

class FilesAndHostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = cli::NewFolder("cli-files");
    ASSERT_FALSE(root_.empty());
    fs::create_directory(root_ / "capture");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Scene() const { return root_ / "scene"; }

  cli::Outcome Run(const std::vector<std::string>& arguments, rlim_t fileSizeLimit = RLIM_INFINITY,
                   const char* path = nullptr, mode_t umask = 022) const {
    return cli::Run(RHYTHMGRAFT_CLI, arguments, cli::Launch{Scene(), fileSizeLimit, path, umask}, root_ / "capture");
  }

  fs::path root_;
};

TEST_F(FilesAndHostileInput, EachCaseTouchesNoFileButItsOutput) {
  const FileCase cases[] = {
      // Reading: every failure is one line and status 2.
      {"a folder as the score", {"show", "folder"}, BadInput, "folder: a folder, not a score file", ""},
      {"a device as the score", {"show", "/dev/zero"}, BadInput, "/dev/zero: a device", ""},
      {"a file over the limit", {"show", "big.musicxml"}, BadInput, "big.musicxml: larger than 256 MB", "",
       FileOfSize("big.musicxml", "<", musicxml::MaxScoreBytes + 1)},
      {"a file of exactly the limit, read whole", {"show", "limit.musicxml"}, BadInput,
       "limit.musicxml: line 1, column 3: not XML text", "", FileOfSize("limit.musicxml", "<a", musicxml::MaxScoreBytes)},
      {"a member declaring more than the limit", {"show", "huge.mxl"}, BadInput, "score.musicxml: larger than 256 MB", ""},
      {"a member inflating past what it declares", {"show", "bomb.mxl"}, BadInput, "bytes its table of contents declares", ""},
      {"a member shorter than it declares", {"show", "short.mxl"}, BadInput, "bytes its table of contents declares", ""},
      {"a rootfile of the XML media type", {"show", "typed.mxl"}, 0, "typed.mxl: 1 staff", ""},
      {"a stored member whose checksum is wrong", {"show", "badcrc.mxl"}, BadInput, "checksum does not match", ""},
      {"two members of one name", {"show", "twice.mxl"}, BadInput, "two of its files have the same name", ""},
      {"members that overlap", {"show", "overlap.mxl"}, BadInput, "overlap.mxl: not a readable .mxl container: damaged", ""},
      {"a NUL at the start", {"show", "nul.musicxml"}, BadInput, "nul.musicxml: line 1, column 1: not XML text", ""},
      {"a voice numbered 0", {"show", "voice0.musicxml"}, BadInput, "measure 9: voice 0: voices are numbered from 1", ""},
      {"a voice numbered -1", {"show", "voice-1.musicxml"}, BadInput, "voice -1: voices are numbered from 1", ""},
      {"a staff numbered 0", {"graft", "in.musicxml", "--source", "P1/0:2", "--to", "P1:3-7", "-o", "out.musicxml"},
       BadInput, "selection P1/0:2", ""},
      {"a file named after --", {"show", "--", "-dash.musicxml"}, 0, "-dash.musicxml: 1 staff", ""},
      {"a score named after --",
       {"graft", "--source", "P1:2", "--to", "P1:3-7", "-o", "out.musicxml", "--", "-dash.musicxml"},
       0,
       "written to out.musicxml",
       "out.musicxml"},
      // The input is never the output, by whatever name.
      {"-o the input", Graft("in.musicxml"), BadInput, "in.musicxml: is the score being read", ""},
      {"-o ./the input", Graft("./in.musicxml"), BadInput, "./in.musicxml: is the score being read", ""},
      {"-o a hard link to the input", Graft("hard.musicxml"), BadInput, "is the score being read", ""},
      {"-o a symbolic link to the input", Graft("sym.musicxml"), BadInput, "is the score being read", ""},
      {"a picture over the input", Graft("out.musicxml", {"--png", "in.musicxml", "after.png"}), BadInput,
       "in.musicxml: is the score being read", ""},
      {"a picture over the output", Graft("out.musicxml", {"--png", "out.musicxml", "after.png"}), BadInput,
       "out.musicxml again", ""},
      // Only a regular file is replaced, through a symbolic link, keeping
      // its permissions and owner; a new file has those the umask leaves.
      {"-o an existing file", Graft("kept.musicxml"), 0, "written to kept.musicxml", "kept.musicxml"},
      {"-o a new file under umask 027", Graft("out.musicxml"), 0, "written to out.musicxml", "out.musicxml", nullptr,
       RLIM_INFINITY, nullptr, nullptr, 027},
      {"-o a link to an existing file", Graft("link.musicxml"), 0, "written to link.musicxml", "kept.musicxml"},
      {"-o a file with set-id bits", Graft("setid.musicxml"), 0, "written to setid.musicxml", "setid.musicxml",
       [](const fs::path& folder) {
         std::ofstream(folder / "setid.musicxml") << "an earlier score";
         // Owned by another user where root may give it away, so that the
         // written file's owner changes too, which clears set-id bits: here
         // as there, the bits are set after the owner.
         if (geteuid() == 0) {
           EXPECT_EQ(chown((folder / "setid.musicxml").c_str(), 1234, 1234), 0);
         }
         fs::permissions(folder / "setid.musicxml", static_cast<fs::perms>(06750));
       }},
      {"-o a link to itself", Graft("loop.musicxml"), BadInput, "loop.musicxml: its symbolic links go round in a loop", "",
       [](const fs::path& folder) { fs::create_symlink("loop.musicxml", folder / "loop.musicxml"); }},
      {"-o a pipe", Graft("fifo"), BadInput, "fifo: is not a regular file", ""},
      {"-o a folder", Graft("folder"), BadInput, "folder: is a folder", ""},
      {"-o the root folder", Graft("/"), BadInput, "/: names a folder", ""},
      {"-o in a missing folder", Graft("missing/out.musicxml"), BadInput, "the folder missing does not exist", ""},
      {"pictures in a missing folder", Graft("out.musicxml", {"--png", "missing/before.png", "after.png"}), BadInput,
       "the folder missing does not exist", ""},
      {"pictures without MuseScore", Graft("out.musicxml", {"--png", "before.png", "after.png"}), BadInput,
       "the pictures cannot be made: mscore3 is not installed", "", nullptr, RLIM_INFINITY, nullptr, "/nonexistent"},
      {"a write the disk refuses", Graft("out.musicxml"), BadInput,
       "out.musicxml: not written: the file would be larger than this process may write", "", nullptr, 8192},
      // A container, whatever the case of its extension and the characters
      // of its name.
      {"-o UP.MXL", Graft("UP.MXL"), 0, "written to UP.MXL", "UP.MXL", nullptr, RLIM_INFINITY, "UP.musicxml"},
      {"-o a name XML must escape", Graft("a\"b&c<d'e\x01.mxl"), 0, "written to", "a\"b&c<d'e\x01.mxl", nullptr,
       RLIM_INFINITY, "a\"b&c<d'e_.musicxml"},
      // Characters of two, three and four bytes kept, a byte that is no
      // UTF-8 replaced.
      {"-o a name in UTF-8", Graft("\xc3\x89tude \xe2\x99\xaa \xf0\x9d\x84\x9e \xe9.mxl"), 0, "written to",
       "\xc3\x89tude \xe2\x99\xaa \xf0\x9d\x84\x9e \xe9.mxl", nullptr, RLIM_INFINITY,
       "\xc3\x89tude \xe2\x99\xaa \xf0\x9d\x84\x9e _.musicxml"},
  };
  for (const FileCase& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(Scene());
    fs::create_directory(Scene());
    MakeScene(Scene());
    if (test.arrange) test.arrange(Scene());
    const std::map<std::string, Entry> before = Snapshot(Scene());
    const cli::Outcome run = Run(test.arguments, test.fileSizeLimit, test.path, test.umask);
    const std::map<std::string, Entry> after = Snapshot(Scene());

    EXPECT_EQ(run.status, test.status) << run.err;
    EXPECT_THAT(test.status == 0 ? run.out : run.err, HasSubstr(test.says)) << run.err;
    if (test.status == BadInput) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    for (const auto& [name, entry] : after) {
      if (name == test.written) continue;
      const auto was = before.find(name);
      EXPECT_TRUE(was != before.end() && was->second == entry) << name << (was == before.end() ? " was added" : " was changed");
    }
    for (const auto& [name, entry] : before) EXPECT_TRUE(after.count(name) == 1) << name << " was removed";
    if (test.written.empty()) continue;
    const auto written = after.find(test.written);
    if (written == after.end()) {
      ADD_FAILURE() << test.written << " was not written";
      continue;
    }
    EXPECT_TRUE(S_ISREG(written->second.mode));
    const auto replaced = before.find(test.written);
    if (replaced != before.end()) {
      EXPECT_EQ(written->second.mode, replaced->second.mode) << "its permissions";
      EXPECT_EQ(written->second.owner, replaced->second.owner) << "its owner";
      EXPECT_EQ(written->second.group, replaced->second.group) << "its group";
    } else {
      EXPECT_EQ(written->second.mode & 07777, 0666 & ~test.umask) << "a new file's permissions";
    }
    if (test.member != nullptr) {
      EXPECT_EQ(written->second.contents.compare(0, 2, "PK"), 0) << "a container";
      const cli::Outcome show = Run({"show", test.written});
      EXPECT_EQ(show.status, 0) << show.err;
      musicxml::ScoreFile file;
      musicxml::InputError error;
      EXPECT_TRUE(musicxml::ReadScoreFile((Scene() / test.written).string(), file, error)) << error.Line();
      EXPECT_EQ(file.rootfile, test.member);
    }
  }
}

// A selection of 120 KB is refused at once, and echoed in a line of its
// own length, not of the selection's.
TEST_F(FilesAndHostileInput, AHugeSelectionIsRefusedQuicklyInAShortLine) {
  fs::create_directory(Scene());
  MakeScene(Scene());
  std::string selection;
  while (selection.size() < 120 * 1024) selection += "P1-";
  selection += ":1";
  const auto start = std::chrono::steady_clock::now();
  const cli::Outcome run = Run({"graft", "in.musicxml", "--source", selection, "--to", "P1:3", "-o", "out.musicxml"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.status, BadInput);
  EXPECT_LT(run.err.size(), 300u) << run.err.substr(0, 300);
  EXPECT_LT(seconds, 2.0);
}

// A stream (here a pipe) is read no further than the limit, however much
// its writer has to give.
TEST_F(FilesAndHostileInput, AStreamIsReadNoFurtherThanTheLimit) {
  fs::create_directory(Scene());
  const fs::path stream = Scene() / "stream";
  ASSERT_EQ(mkfifo(stream.c_str(), 0644), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    const int out = open(stream.c_str(), O_WRONLY);
    const std::string block(size_t{1} << 20, ' ');
    for (uint64_t sent = 0; out >= 0 && sent <= musicxml::MaxScoreBytes; sent += block.size()) {
      if (write(out, block.data(), block.size()) < 0) break;
    }
    _exit(0);
  }
  const cli::Outcome run = Run({"show", "stream"});
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(run.status, BadInput);
  EXPECT_THAT(run.err, HasSubstr("stream: larger than 256 MB"));
}

// A staged file that cannot be renamed into place (a folder took the name
// after the check) is reported with the writer's reason, and goes.
TEST_F(FilesAndHostileInput, AFileThatCannotBePutInPlaceIsReportedAndRemoved) {
  fs::create_directory(Scene());
  const std::string output = (Scene() / "out.musicxml").string();
  musicxml::OutputTarget target;
  std::string problem;
  ASSERT_TRUE(musicxml::CheckOutput(output, target, problem)) << problem;
  {
    musicxml::StagedFile staged;
    ASSERT_TRUE(staged.Write(target, "<score-partwise/>", problem)) << problem;
    fs::create_directories(Scene() / "out.musicxml" / "inside");
    EXPECT_FALSE(staged.Commit(problem));
    EXPECT_EQ(problem, output + ": not written: it is a folder");
  }
  std::vector<std::string> left;
  for (const auto& [name, entry] : Snapshot(Scene())) left.push_back(name);
  EXPECT_THAT(left, ::testing::ElementsAre("out.musicxml", "out.musicxml/inside")) << "no temporary file left";
}

// A hangup the user ignores (nohup) is no interruption: the staged file
// stays and is put in place. Run in a process of its own, whose handlers
// are not installed yet.
TEST_F(FilesAndHostileInput, ASignalTheUserIgnoresLeavesTheStagedFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::create_directory(Scene());
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        const std::string output = (Scene() / "out.musicxml").string();
        musicxml::OutputTarget target;
        musicxml::StagedFile staged;
        std::string problem;
        const bool done = musicxml::CheckOutput(output, target, problem) &&
                          staged.Write(target, "<score-partwise/>", problem) && raise(SIGHUP) == 0 &&
                          staged.Commit(problem) && cli::Slurp(output) == "<score-partwise/>";
        std::fputs(problem.c_str(), stderr);
        fs::remove_all(root_);
        std::_Exit(done ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A write interrupted by a signal leaves no temporary file: it is named for
// what it is, and the signal removes it before it ends the process. A child
// of this process, holding the same staged file, is the one interrupted.
TEST_F(FilesAndHostileInput, AnInterruptedWriteLeavesNoTemporaryFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(Scene());
    fs::create_directory(Scene());
    musicxml::OutputTarget target;
    std::string problem;
    ASSERT_TRUE(musicxml::CheckOutput((Scene() / "out.musicxml").string(), target, problem)) << problem;
    musicxml::StagedFile staged;
    ASSERT_TRUE(staged.Write(target, "<score-partwise/>", problem)) << problem;
    const std::map<std::string, Entry> pending = Snapshot(Scene());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_THAT(pending.begin()->first, ::testing::StartsWith("out.musicxml.rhythmgraft-unfinished-"));
    EXPECT_EQ(pending.begin()->second.mode & 07777, target.mode);

    const pid_t child = fork();
    if (child == 0) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      raise(signal);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the signal still ends the process";
    EXPECT_TRUE(fs::is_empty(Scene())) << "the temporary file is gone";
  }
}

}  // namespace
