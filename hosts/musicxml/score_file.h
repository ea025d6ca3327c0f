// MusicXML files as the command line reads and writes them: plain
// score-partwise documents (.musicxml, .xml) and compressed .mxl containers.
// The parsed document keeps everything the file held (declaration, doctype,
// comments, processing instructions and the whitespace between elements), so
// that what the tool does not rewrite is written back as it was read.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace musicxml {

// The most XML text read, as a file or as the score in a container: ten
// times the largest real scores, and room for the longest score the host
// holds in a few voices of sixteenths. A file, or a container's member,
// larger than this is refused before it is read whole.
inline constexpr uint64_t MaxScoreBytes = uint64_t{256} << 20;

// Bad input: the file, the place in it ("line 3, column 7", "part P2,
// measure 4") and what is wrong, printed as one line.
struct InputError {
  std::string file;
  std::string place;
  std::string message;

  std::string Line() const;
};

struct ScoreFile {
  std::string path;
  bool compressed = false;  // read from an .mxl container
  // The score's path inside the container; empty for a plain file.
  std::string rootfile;
  std::unique_ptr<pugi::xml_document> document;

  pugi::xml_node Root() const { return document->document_element(); }
};

// Reads and parses the file. A folder or a device, a file that is not XML or
// larger than the limit, a truncated or corrupt container (its checksums are
// checked), a root element other than score-partwise (score-timewise
// included) is refused with the error filled in.
bool ReadScoreFile(const std::string& path, ScoreFile& score, InputError& error);
// The same for a file's bytes already read, named as the file.
bool ReadScoreBytes(std::string bytes, const std::string& path, ScoreFile& score, InputError& error);

// The document as XML text, exactly as it will be written.
std::string SerializeDocument(const pugi::xml_document& document);
// One node as XML text, the way two documents' nodes are compared.
std::string SerializeNode(const pugi::xml_node& node);

// The bytes of the file written for the document at path: its XML text, or
// for a path ending in ".mxl" (in any case) a compressed container.
bool ScoreFileBytes(const std::string& path, const pugi::xml_document& document, std::string& bytes,
                    std::string& error);

// Writes the document to path, through a temporary file in the same folder
// renamed over it (see output_file.h), so that an interrupted run leaves
// either the old file or the whole new one. False, with the reason and
// nothing left behind, when it cannot.
bool WriteScoreFile(const std::string& path, const pugi::xml_document& document, std::string& error);

}  // namespace musicxml
