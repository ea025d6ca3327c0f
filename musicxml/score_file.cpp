#include "musicxml/score_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <utility>

#include "musicxml/output_file.h"

namespace musicxml {

namespace {

// An element's text is kept as its value rather than as a node of its own,
// which takes a third less memory on a score; what rewrites the document
// keeps that text first (see score_export.cpp).
constexpr unsigned ParseOptions = pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_embed_pcdata;
constexpr const char* ContainerPath = "META-INF/container.xml";
constexpr const char* MimeType = "application/vnd.recordare.musicxml";
constexpr const char* Unreadable = "not a readable .mxl container: ";
constexpr size_t ReadChunk = 64 * 1024;

std::string TooLarge() {
  return "larger than " + std::to_string(MaxScoreBytes >> 20) +
         " MB of XML, the most rhythmgraft reads (a score is rarely over a few tens of MB)";
}

// The whole file, refused as soon as it outgrows the limit, so that neither
// a huge file nor an endless stream is held in memory.
bool ReadOpenFile(int descriptor, std::string& bytes, std::string& error) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0) {
    error = FileProblem(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "a folder, not a score file";
    return false;
  }
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISSOCK(info.st_mode)) {
    error = "a device, not a score file";
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    if (static_cast<uint64_t>(info.st_size) > MaxScoreBytes) {
      error = TooLarge();
      return false;
    }
    bytes.reserve(static_cast<size_t>(info.st_size));
  }
  std::string chunk(ReadChunk, '\0');
  for (;;) {
    const ssize_t got = read(descriptor, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot be read: " + FileProblem(errno);
      return false;
    }
    if (got == 0) return true;
    if (bytes.size() + static_cast<size_t>(got) > MaxScoreBytes) {
      error = TooLarge();
      return false;
    }
    bytes.append(chunk.data(), static_cast<size_t>(got));
  }
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = FileProblem(errno);
    return false;
  }
  const bool read = ReadOpenFile(descriptor, bytes, error);
  close(descriptor);
  return read;
}

// Text encoded in 16 or 32 bits holds NUL bytes of its own: told by its byte
// order mark or by the "<?" or "<" it starts with, as the parser tells it.
bool WideEncoding(const std::string& bytes) {
  const auto startsWith = [&](const char* prefix, size_t length) {
    return bytes.compare(0, length, prefix, length) == 0;
  };
  return startsWith("\xFE\xFF", 2) || startsWith("\xFF\xFE", 2) || startsWith("\0\0\0<", 4) ||
         startsWith("<\0\0\0", 4) || startsWith("\0<\0", 3) ||
         (startsWith("<\0", 2) && bytes.size() > 3 && bytes[3] == '\0');
}

bool IsZip(const std::string& bytes) { return bytes.size() >= 4 && bytes.compare(0, 4, "PK\x03\x04") == 0; }

std::string LineAndColumn(const std::string& text, ptrdiff_t offset) {
  size_t line = 1;
  size_t column = 1;
  const size_t end = std::min(text.size(), static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)));
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// What is wrong with a container, by libzip's error code, in words a
// musician can act on.
constexpr CodeText ZipProblems[] = {
    {ZIP_ER_NOZIP, "truncated or damaged: its table of contents is missing"},
    {ZIP_ER_EOF, "truncated"},
    {ZIP_ER_INCONS, "damaged: its table of contents does not match its files"},
    {ZIP_ER_EXISTS, "damaged: two of its files have the same name"},
    {ZIP_ER_CRC, "damaged: the checksum does not match the contents"},
    {ZIP_ER_ZLIB, "damaged: the compressed data are corrupt"},
    {ZIP_ER_COMPRESSED_DATA, "damaged: the compressed data are corrupt"},
    {ZIP_ER_COMPNOTSUPP, "compressed by a method rhythmgraft cannot read"},
    {ZIP_ER_ENCRNOTSUPP, "encrypted"},
    {ZIP_ER_NOPASSWD, "encrypted"},
    {ZIP_ER_MULTIDISK, "split over several files"},
};

std::string ZipReason(zip_error_t* error) {
  const char* text = TextOf(ZipProblems, zip_error_code_zip(error));
  return text != nullptr ? text : zip_error_strerror(error);
}

class ZipReader {
 public:
  ~ZipReader() {
    if (archive_ != nullptr) zip_discard(archive_);
    if (source_ != nullptr && archive_ == nullptr) zip_source_free(source_);
  }

  bool Open(const std::string& bytes, std::string& error) {
    zip_error_t zipError;
    zip_error_init(&zipError);
    source_ = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zipError);
    if (source_ != nullptr) archive_ = zip_open_from_source(source_, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
    if (archive_ == nullptr) error = ZipReason(&zipError);
    zip_error_fini(&zipError);
    return archive_ != nullptr;
  }

  // A member, streamed: its declared size is checked against the limit
  // before anything is read, and the bytes that arrive against its declared
  // size, so that a member inflating far beyond what it declares is stopped
  // at once. Reading to its end checks its checksum.
  bool Read(const std::string& name, std::string& contents, InputError& error) {
    error.place = name;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive_, name.c_str(), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
      error.place.clear();
      error.message = Unreadable + ("it holds no " + name);
      return false;
    }
    if (stat.size > MaxScoreBytes) {
      error.message = TooLarge();
      return false;
    }
    zip_file_t* file = zip_fopen(archive_, name.c_str(), 0);
    if (file == nullptr) {
      error.message = Unreadable + ZipReason(zip_get_error(archive_));
      return false;
    }
    contents.clear();
    std::string chunk(ReadChunk, '\0');
    zip_int64_t got = 0;
    bool beyond = false;
    while (!beyond && (got = zip_fread(file, chunk.data(), chunk.size())) > 0) {
      beyond = contents.size() + static_cast<zip_uint64_t>(got) > stat.size;
      if (!beyond) contents.append(chunk.data(), static_cast<size_t>(got));
    }
    std::string reason;
    if (got < 0) {
      reason = ZipReason(zip_file_get_error(file));
    } else if (beyond || contents.size() != stat.size) {
      reason = "damaged: it holds other than the " + std::to_string(stat.size) + " bytes its table of contents declares";
    }
    zip_fclose(file);
    if (!reason.empty()) error.message = Unreadable + reason;
    return reason.empty();
  }

 private:
  zip_source_t* source_ = nullptr;
  zip_t* archive_ = nullptr;
};

// The score's path in the container, from its container description.
bool RootfileOf(const std::string& container, std::string& rootfile, std::string& error) {
  pugi::xml_document document;
  if (!document.load_buffer(container.data(), container.size())) {
    error = std::string(ContainerPath) + " is not XML";
    return false;
  }
  for (const pugi::xpath_node& found : document.select_nodes("//rootfile")) {
    const pugi::xml_attribute media = found.node().attribute("media-type");
    if (media && std::strcmp(media.value(), MimeType) != 0 && std::strstr(media.value(), "musicxml") == nullptr) continue;
    rootfile = found.node().attribute("full-path").value();
    if (!rootfile.empty()) return true;
  }
  error = std::string(ContainerPath) + " names no score";
  return false;
}

bool Fail(InputError& error, const std::string& file, std::string place, std::string message) {
  error = InputError{file, std::move(place), std::move(message)};
  return false;
}

// Passes bytes on with every CR as a character reference: a reader ends a
// line at every raw CR (CR LF and a lone CR become LF), so a CR the
// document holds came from a reference and is written as one again.
class CrAsReference : public ByteSink {
 public:
  explicit CrAsReference(ByteSink& out) : out_(out) {}

  void Append(const char* data, size_t size) override {
    for (const char* end = data + size; data < end;) {
      const char* cr = static_cast<const char*>(std::memchr(data, '\r', static_cast<size_t>(end - data)));
      out_.Append(data, static_cast<size_t>((cr != nullptr ? cr : end) - data));
      if (cr == nullptr) break;
      out_.Append("&#13;", 5);
      data = cr + 1;
    }
  }

 private:
  ByteSink& out_;
};

// The XML library's output, passed to a sink.
class SinkWriter : public pugi::xml_writer {
 public:
  explicit SinkWriter(ByteSink& out) : out_(out) {}
  void write(const void* data, size_t size) override { out_.Append(static_cast<const char*>(data), size); }

 private:
  ByteSink& out_;
};

// The XML library's output with each held text's marker, "<?NAME INDEX?>",
// replaced by the text. A marker may arrive split over several
// writes: its start is kept back until it is known to be one or not.
class HeldTextWriter : public pugi::xml_writer {
 public:
  HeldTextWriter(const std::vector<std::unique_ptr<HeldText>>& held, const std::string& marker, ByteSink& out)
      : held_(held), prefix_("<?" + marker + " "), out_(out) {}

  void write(const void* data, size_t size) override {
    const char* at = static_cast<const char*>(data);
    const char* const end = at + size;
    const char* run = at;         // bytes of this write not passed on yet
    const char* start = nullptr;  // a possible marker's start in this write; null when it began before
    while (at < end) {
      if (matched_ == 0) {
        at = static_cast<const char*>(std::memchr(at, '<', static_cast<size_t>(end - at)));
        if (at == nullptr) break;
        start = at++;
        matched_ = 1;
        continue;
      }
      const Step step = Next(*at);
      if (step == Step::Mismatch || (step == Step::Complete && Found() == nullptr)) {
        // Ordinary text: what was kept back goes first, the rest of the run
        // follows it. A mismatching '<' may start a marker itself.
        if (start == nullptr) out_.Append(kept_);
        Reset();
        if (step == Step::Complete) ++at;
        continue;
      }
      ++at;
      if (step == Step::Complete) {
        out_.Append(run, static_cast<size_t>((start != nullptr ? start : run) - run));
        Found()->Write(out_);
        Reset();
        run = at;
      }
    }
    if (matched_ == 0) {
      out_.Append(run, static_cast<size_t>(end - run));
      return;
    }
    const char* held = start != nullptr ? start : run;
    out_.Append(run, static_cast<size_t>(held - run));
    kept_.append(held, static_cast<size_t>(end - held));
  }

  // What is still kept back at the end was no marker.
  void Finish() {
    out_.Append(kept_);
    Reset();
  }

 private:
  enum class Step { More, Mismatch, Complete };

  Step Next(char c) {
    if (matched_ < prefix_.size()) return c == prefix_[matched_++] ? Step::More : Step::Mismatch;
    if (c >= '0' && c <= '9' && !question_ && digits_ < 18) {
      index_ = index_ * 10 + static_cast<size_t>(c - '0');
      ++digits_;
      return Step::More;
    }
    if (c == '?' && digits_ > 0 && !question_) {
      question_ = true;
      return Step::More;
    }
    return c == '>' && question_ ? Step::Complete : Step::Mismatch;
  }

  const HeldText* Found() const { return index_ < held_.size() ? held_[index_].get() : nullptr; }

  void Reset() {
    matched_ = 0;
    index_ = 0;
    digits_ = 0;
    question_ = false;
    kept_.clear();
  }

  const std::vector<std::unique_ptr<HeldText>>& held_;
  const std::string prefix_;
  ByteSink& out_;
  size_t matched_ = 0;
  size_t index_ = 0;
  int digits_ = 0;
  bool question_ = false;
  std::string kept_;
};

// Processing instructions and the doctype hold no references, and the parser
// leaves their line ends as they were: they are ended as a reader ends them,
// so that the only CRs left are those the writer must give as references.
class LineEndNormaliser : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    if (node.type() == pugi::node_pi || node.type() == pugi::node_doctype) {
      const std::string value = node.value();
      if (value.find('\r') != std::string::npos) node.set_value(ReaderLineEnds(value).c_str());
    }
    return true;
  }

 private:
  static std::string ReaderLineEnds(const std::string& text) {
    std::string ended;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r') {
        ended += text[i];
      } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
        ended += '\n';
      }
    }
    return ended;
  }
};

bool HasExtension(const std::string& path, const std::string& extension) {
  return path.size() > extension.size() &&
         std::equal(extension.begin(), extension.end(), path.end() - static_cast<ptrdiff_t>(extension.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// The length of the UTF-8 sequence at text[at], 0 when there is none.
size_t Utf8Length(const std::string& text, size_t at) {
  const auto first = static_cast<unsigned char>(text[at]);
  const size_t length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t next = at + 1; next < at + length; ++next) {
    if ((static_cast<unsigned char>(text[next]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The score's name inside the container: the file's own without ".mxl", in
// characters both a zip name and an XML attribute hold (a control character
// or a byte that is not UTF-8 becomes '_').
std::string MemberName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (HasExtension(name, ".mxl")) name.resize(name.size() - 4);
  std::string held;
  for (size_t at = 0; at < name.size();) {
    const size_t length = Utf8Length(name, at);
    const auto first = static_cast<unsigned char>(name[at]);
    if (length == 0 || first < 0x20 || first == 0x7F) {
      held += '_';
      ++at;
    } else {
      held.append(name, at, length);
      at += length;
    }
  }
  return held + ".musicxml";
}

// The container description naming the score, its attribute escaped by the
// XML library.
std::string ContainerDescription(const std::string& member) {
  pugi::xml_document description;
  pugi::xml_node declaration = description.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node rootfile = description.append_child("container").append_child("rootfiles").append_child("rootfile");
  rootfile.append_attribute("full-path") = member.c_str();
  rootfile.append_attribute("media-type") = MimeType;
  StringSink text;
  CrAsReference escaped(text);
  SinkWriter writer(escaped);
  description.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
  return text.text;
}

// A text deflated as it arrives, with the checksum and size a container
// records for it: a score is held only compressed.
class DeflatedText : public ByteSink {
 public:
  DeflatedText() {
    ok_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~DeflatedText() override { deflateEnd(&stream_); }
  DeflatedText(const DeflatedText&) = delete;
  DeflatedText& operator=(const DeflatedText&) = delete;

  void Append(const char* data, size_t count) override {
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), count);
    size += count;
    Deflate(data, count, Z_NO_FLUSH);
  }

  bool Finish() {
    Deflate(nullptr, 0, Z_FINISH);
    return ok_;
  }

  std::string compressed;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t size = 0;

 private:
  void Deflate(const char* data, size_t count, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(count);
    char chunk[ReadChunk];
    int result = Z_OK;
    while (ok_ && (stream_.avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END))) {
      stream_.next_out = reinterpret_cast<Bytef*>(chunk);
      stream_.avail_out = sizeof chunk;
      result = deflate(&stream_, flush);
      ok_ = result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
      compressed.append(chunk, sizeof chunk - stream_.avail_out);
    }
  }

  z_stream stream_{};
  bool ok_ = false;
};

// A zip source of a member already deflated: libzip copies it into the
// container as it is.
struct DeflatedReading {
  const DeflatedText* text;
  size_t at = 0;
  zip_error_t error{};
};

zip_int64_t DeflatedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* reading = static_cast<DeflatedReading*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      reading->at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const size_t count =
          static_cast<size_t>(std::min<zip_uint64_t>(length, reading->text->compressed.size() - reading->at));
      std::memcpy(data, reading->text->compressed.data() + reading->at, count);
      reading->at += count;
      return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
      stat->size = reading->text->size;
      stat->comp_size = reading->text->compressed.size();
      stat->comp_method = ZIP_CM_DEFLATE;
      stat->crc = static_cast<zip_uint32_t>(reading->text->crc);
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_FREE:
      zip_error_fini(&reading->error);
      delete reading;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&reading->error, data, length);
    default:
      zip_error_set(&reading->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_source_t* DeflatedMember(zip_t* archive, const DeflatedText& text) {
  auto* reading = new DeflatedReading{&text};
  zip_error_init(&reading->error);
  zip_source_t* source = zip_source_function(archive, DeflatedSource, reading);
  if (source == nullptr) delete reading;
  return source;
}

// Passes on the bytes a zip source holds.
bool CopySource(zip_source_t* source, ByteSink& out) {
  if (zip_source_open(source) != 0) return false;
  std::string chunk(ReadChunk, '\0');
  zip_int64_t read = 0;
  while ((read = zip_source_read(source, chunk.data(), chunk.size())) > 0)
    out.Append(chunk.data(), static_cast<size_t>(read));
  zip_source_close(source);
  return read == 0;
}

// The container is made in memory, so that it is written like any other
// file: through one temporary file of ours, not one of libzip's own.
bool WriteContainer(const std::string& member, const DeflatedText& score, ByteSink& out, std::string& error) {
  zip_error_t zipError;
  zip_error_init(&zipError);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zipError);
  zip_t* archive = buffer != nullptr ? zip_open_from_source(buffer, ZIP_TRUNCATE, &zipError) : nullptr;
  if (archive == nullptr) {
    error = std::string("the container cannot be made: ") + zip_error_strerror(&zipError);
    zip_error_fini(&zipError);
    if (buffer != nullptr) zip_source_free(buffer);
    return false;
  }
  zip_error_fini(&zipError);
  zip_source_keep(buffer);
  const std::string container = ContainerDescription(member);
  // The mime type comes first and uncompressed, so that a reader can tell
  // the container's kind from its first bytes.
  const std::string mime = MimeType;
  const struct {
    const char* name;
    zip_source_t* source;
    bool stored;
  } members[] = {{"mimetype", zip_source_buffer(archive, mime.data(), mime.size(), 0), true},
                 {ContainerPath, zip_source_buffer(archive, container.data(), container.size(), 0), false},
                 {member.c_str(), DeflatedMember(archive, score), false}};
  bool ok = true;
  for (const auto& item : members) {
    const zip_int64_t index =
        ok && item.source != nullptr ? zip_file_add(archive, item.name, item.source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (item.source != nullptr) zip_source_free(item.source);
      ok = false;
      continue;
    }
    if (item.stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (!ok || zip_close(archive) != 0) {
    error = std::string("the container cannot be made: ") + zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(buffer);
    return false;
  }
  ok = CopySource(buffer, out);
  zip_source_free(buffer);
  if (!ok) error = "the container cannot be made";
  return ok;
}

}  // namespace

std::string InputError::Line() const {
  std::string line = file;
  if (!place.empty()) line += ": " + place;
  return line + ": " + message;
}

bool ReadScoreFile(const std::string& path, ScoreFile& score, InputError& error) {
  std::string bytes;
  std::string reason;
  if (!ReadWholeFile(path, bytes, reason)) return Fail(error, path, "", reason);
  return ReadScoreBytes(std::move(bytes), path, score, error);
}

bool ReadScoreBytes(std::string bytes, const std::string& path, ScoreFile& score, InputError& error) {
  std::string reason;
  score.path = path;
  score.compressed = IsZip(bytes);
  if (score.compressed) {
    std::string xml;
    {
      ZipReader zip;
      std::string container;
      error = InputError{path, "", ""};
      if (!zip.Open(bytes, reason)) return Fail(error, path, "", Unreadable + reason);
      if (!zip.Read(ContainerPath, container, error)) return false;
      if (!RootfileOf(container, score.rootfile, reason)) return Fail(error, path, "", Unreadable + reason);
      if (!zip.Read(score.rootfile, xml, error)) return false;
    }
    bytes = std::move(xml);
  }
  const std::string inside = score.compressed ? score.rootfile + ", " : "";
  // The parser would take a NUL for the end of the text, or a stray one at
  // the start for a 16-bit encoding, and place its error far from it.
  if (const size_t nul = bytes.find('\0'); nul != std::string::npos && !WideEncoding(bytes)) {
    return Fail(error, path, inside + LineAndColumn(bytes, static_cast<ptrdiff_t>(nul)),
                "not XML text: it holds a NUL byte (a binary or damaged file)");
  }
  score.document = std::make_unique<ScoreDocument>();
  const pugi::xml_parse_result parsed = score.document->load_buffer(bytes.data(), bytes.size(), ParseOptions);
  if (!parsed) {
    return Fail(error, path, inside + LineAndColumn(bytes, parsed.offset),
                std::string("not well-formed XML: ") + parsed.description());
  }
  LineEndNormaliser lineEnds;
  score.document->traverse(lineEnds);
  // The text is written as UTF-8 whatever it was read in: a declaration
  // naming the encoding the parser converted from would no longer be true.
  const pugi::xml_node declaration = score.document->first_child();
  if (parsed.encoding != pugi::encoding_utf8 && declaration.type() == pugi::node_declaration &&
      declaration.attribute("encoding")) {
    declaration.attribute("encoding").set_value("UTF-8");
  }
  const std::string root = score.Root().name();
  if (root == "score-timewise") {
    return Fail(error, path, inside + "<score-timewise>",
                "a score-timewise file; only score-partwise MusicXML is read (convert it with a notation program)");
  }
  if (root != "score-partwise") {
    return Fail(error, path, inside + "<" + root + ">", "not a MusicXML score: the root element is not score-partwise");
  }
  return true;
}

ScoreDocument::ScoreDocument() {
  std::random_device random;
  char name[24];
  std::snprintf(name, sizeof name, "rg-%08x%08x", random(), random());
  marker_ = name;
}

void ScoreDocument::Hold(pugi::xml_node parent, pugi::xml_node anchor, std::unique_ptr<HeldText> text) {
  pugi::xml_node marker =
      anchor ? parent.insert_child_before(pugi::node_pi, anchor) : parent.append_child(pugi::node_pi);
  marker.set_name(marker_.c_str());
  marker.set_value(std::to_string(held_.size()).c_str());
  held_.push_back(std::move(text));
}

HeldText* ScoreDocument::HeldAt(const pugi::xml_node& node) const {
  if (node.type() != pugi::node_pi || marker_ != node.name()) return nullptr;
  const size_t index = std::strtoul(node.value(), nullptr, 10);
  return index < held_.size() ? held_[index].get() : nullptr;
}

void ScoreDocument::Save(ByteSink& out) const {
  CrAsReference escaped(out);
  HeldTextWriter writer(held_, marker_, escaped);
  for (const pugi::xml_node node : children()) {
    node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    writer.write("\n", 1);
  }
  writer.Finish();
}

std::string SerializeDocument(const ScoreDocument& document) {
  StringSink text;
  document.Save(text);
  return std::move(text.text);
}

std::string SerializeNode(const pugi::xml_node& node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

bool WriteScore(const std::string& path, const ScoreDocument& document, ByteSink& out, std::string& error) {
  if (!HasExtension(path, ".mxl")) {
    document.Save(out);
    return true;
  }
  DeflatedText score;
  document.Save(score);
  if (!score.Finish()) {
    error = path + ": not written: the score cannot be compressed";
    return false;
  }
  if (!WriteContainer(MemberName(path), score, out, error)) {
    error = path + ": not written: " + error;
    return false;
  }
  return true;
}

bool WriteScoreFile(const std::string& path, const ScoreDocument& document, std::string& error) {
  return ReplaceFile(
      path, [&](ByteSink& out, std::string& problem) { return WriteScore(path, document, out, problem); }, error);
}

}  // namespace musicxml
