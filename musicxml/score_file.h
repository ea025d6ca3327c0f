// MusicXML files as the command line reads and writes them: plain
// score-partwise documents (.musicxml, .xml) and compressed .mxl containers.
// The parsed document keeps everything the file held (declaration, doctype,
// comments, processing instructions and the whitespace between elements), so
// that what the tool does not rewrite is written back as it was read.
#pragma once

#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "musicxml/output_file.h"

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

// Text a document holds outside its nodes, written in its place when the
// document is: the new notes of a rewritten voice, which as nodes would take
// several times the score on a long graft.
class HeldText {
 public:
  virtual ~HeldText() = default;
  virtual void Write(ByteSink& out) const = 0;
};

// A parsed score, and the text held for it. Each held text stands in the
// document as a processing instruction of a name drawn at random for the
// document, which no file read can hold, and takes its place when the
// document is written.
class ScoreDocument : public pugi::xml_document {
 public:
  ScoreDocument();

  // Puts the text among parent's children, before anchor (last when anchor
  // is empty).
  void Hold(pugi::xml_node parent, pugi::xml_node anchor, std::unique_ptr<HeldText> text);
  // The text a node stands for; nullptr for any other node.
  HeldText* HeldAt(const pugi::xml_node& node) const;

  // The XML text: the declaration, doctype, comments and root each on a line
  // of their own (the parser keeps no whitespace outside the root), the held
  // texts in their places, and a CR the document holds, which came from a
  // character reference, as one again (a reader ends a line at every raw
  // CR); the XML library already writes TAB, LF and CR in attribute values
  // as references.
  void Save(ByteSink& out) const;

 private:
  std::string marker_;
  std::vector<std::unique_ptr<HeldText>> held_;
};

struct ScoreFile {
  std::string path;
  bool compressed = false;  // read from an .mxl container
  // The score's path inside the container; empty for a plain file.
  std::string rootfile;
  std::unique_ptr<ScoreDocument> document;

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
std::string SerializeDocument(const ScoreDocument& document);
// One node as XML text, the way two documents' nodes are compared.
std::string SerializeNode(const pugi::xml_node& node);

// Writes the file for the document at path into out: its XML text, or for a
// path ending in ".mxl" (in any case) a compressed container. Neither is held
// whole in memory (the container's score only compressed). False, with the
// reason, when the container cannot be made.
bool WriteScore(const std::string& path, const ScoreDocument& document, ByteSink& out, std::string& error);

// Writes the document to path, through a temporary file in the same folder
// renamed over it (see output_file.h), so that an interrupted run leaves
// either the old file or the whole new one. False, with the reason and
// nothing left behind, when it cannot.
bool WriteScoreFile(const std::string& path, const ScoreDocument& document, std::string& error);

}  // namespace musicxml
