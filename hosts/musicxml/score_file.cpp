#include "hosts/musicxml/score_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

namespace musicxml {

namespace {

constexpr unsigned ParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;
constexpr const char* ContainerPath = "META-INF/container.xml";
constexpr const char* MimeType = "application/vnd.recordare.musicxml";
// A score in a container is rarely over a few megabytes; a member claiming
// more than this is a damaged or hostile container, not a score.
constexpr zip_uint64_t MaxMemberSize = 512u * 1024u * 1024u;

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "the file cannot be read";
    return false;
  }
  return true;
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
    if (archive_ == nullptr) error = zip_error_strerror(&zipError);
    zip_error_fini(&zipError);
    return archive_ != nullptr;
  }

  bool Read(const std::string& name, std::string& contents, std::string& error) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive_, name.c_str(), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
      error = "the container has no " + name;
      return false;
    }
    if (stat.size > MaxMemberSize) {
      error = name + " claims " + std::to_string(stat.size) + " bytes";
      return false;
    }
    zip_file_t* file = zip_fopen(archive_, name.c_str(), 0);
    if (file == nullptr) {
      error = std::string(name) + ": " + zip_strerror(archive_);
      return false;
    }
    contents.assign(static_cast<size_t>(stat.size), '\0');
    const zip_int64_t read = zip_fread(file, contents.data(), stat.size);
    const bool whole = read >= 0 && static_cast<zip_uint64_t>(read) == stat.size;
    if (!whole) error = name + " is damaged: " + zip_file_strerror(file);
    zip_fclose(file);
    return whole;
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

bool WriteBytes(const std::string& path, const std::string& bytes, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool flushed = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!(written && flushed && closed)) error = path + ": the file could not be written whole";
  return written && flushed && closed;
}

std::string MemberName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mxl") == 0) name.resize(name.size() - 4);
  return name + ".musicxml";
}

bool WriteContainer(const std::string& path, const std::string& member, const std::string& score,
                    std::string& error) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    error = path + ": the container cannot be made";
    return false;
  }
  const std::string container = std::string(
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container>\n  <rootfiles>\n"
                                    "    <rootfile full-path=\"") +
                                member + "\" media-type=\"" + MimeType + "\"/>\n  </rootfiles>\n</container>\n";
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
    error = path + ": " + zip_strerror(archive);
    zip_discard(archive);
    return false;
  }
  return true;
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
      if (!zip.Open(bytes, reason) || !zip.Read(ContainerPath, container, reason) ||
          !RootfileOf(container, score.rootfile, reason) || !zip.Read(score.rootfile, xml, reason)) {
        return Fail(error, path, "", "not a readable .mxl container: " + reason);
      }
    }
    bytes = std::move(xml);
  }
  score.document = std::make_unique<pugi::xml_document>();
  const pugi::xml_parse_result parsed = score.document->load_buffer(bytes.data(), bytes.size(), ParseOptions);
  const std::string inside = score.compressed ? score.rootfile + ", " : "";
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

bool WriteScoreFile(const std::string& path, const pugi::xml_document& document, std::string& error) {
  const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.find_last_of('/'));
  std::string temporary = (folder.empty() ? std::string("/") : folder) + "/.rhythmgraft-XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) {
    error = folder + ": " + std::strerror(errno);
    return false;
  }
  // A new score gets the permissions any file the user makes gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  close(descriptor);
  temporary = name.data();
  const std::string text = SerializeDocument(document);
  const bool compressed = path.size() > 4 && path.compare(path.size() - 4, 4, ".mxl") == 0;
  const bool written =
      compressed ? WriteContainer(temporary, MemberName(path), text, error) : WriteBytes(temporary, text, error);
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (written) error = path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace musicxml
