#include "hosts/musicxml/score_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>

#include "hosts/musicxml/output_file.h"

namespace musicxml {

namespace {

constexpr unsigned ParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;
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

// A reader ends a line at every raw CR (CR LF and a lone CR become LF), so
// a CR the document holds, which came from a character reference, is written
// as one again; the XML library already writes TAB, LF and CR in attribute
// values as references.
class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    for (const char* end = bytes + size; bytes < end;) {
      const char* cr = static_cast<const char*>(std::memchr(bytes, '\r', static_cast<size_t>(end - bytes)));
      text.append(bytes, cr != nullptr ? cr : end);
      if (cr == nullptr) break;
      text += "&#13;";
      bytes = cr + 1;
    }
  }
  std::string text;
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
  StringWriter writer;
  description.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
  return writer.text;
}

// The bytes a zip source holds.
bool SourceBytes(zip_source_t* source, std::string& bytes) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(source) != 0) {
    return false;
  }
  bytes.assign(static_cast<size_t>(stat.size), '\0');
  const zip_int64_t read = zip_source_read(source, bytes.data(), stat.size);
  zip_source_close(source);
  return read >= 0 && static_cast<zip_uint64_t>(read) == stat.size;
}

// The container is made in memory, so that it is written like any other
// file: through one temporary file of ours, not one of libzip's own.
bool ContainerBytes(const std::string& member, const std::string& score, std::string& bytes, std::string& error) {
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
    const std::string& bytes;
    bool stored;
  } members[] = {{"mimetype", mime, true}, {ContainerPath, container, false}, {member.c_str(), score, false}};
  bool ok = true;
  for (const auto& item : members) {
    zip_source_t* source = zip_source_buffer(archive, item.bytes.data(), item.bytes.size(), 0);
    const zip_int64_t index = source != nullptr ? zip_file_add(archive, item.name, source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source != nullptr) zip_source_free(source);
      ok = false;
      break;
    }
    if (item.stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (!ok || zip_close(archive) != 0) {
    error = std::string("the container cannot be made: ") + zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(buffer);
    return false;
  }
  ok = SourceBytes(buffer, bytes);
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
  score.document = std::make_unique<pugi::xml_document>();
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

std::string SerializeDocument(const pugi::xml_document& document) {
  // The parser keeps no whitespace outside the root element: the
  // declaration, doctype, comments and root each get a line of their own.
  std::string text;
  for (const pugi::xml_node node : document.children()) {
    StringWriter writer;
    node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    text += writer.text + "\n";
  }
  return text;
}

std::string SerializeNode(const pugi::xml_node& node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

bool ScoreFileBytes(const std::string& path, const pugi::xml_document& document, std::string& bytes,
                    std::string& error) {
  std::string text = SerializeDocument(document);
  if (!HasExtension(path, ".mxl")) {
    bytes = std::move(text);
    return true;
  }
  if (!ContainerBytes(MemberName(path), text, bytes, error)) {
    error = path + ": not written: " + error;
    return false;
  }
  return true;
}

bool WriteScoreFile(const std::string& path, const pugi::xml_document& document, std::string& error) {
  std::string bytes;
  return ScoreFileBytes(path, document, bytes, error) && ReplaceFile(path, bytes, error);
}

}  // namespace musicxml
