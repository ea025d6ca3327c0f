// The engine as the page drives it: a score loaded from bytes, described for
// selection, and grafted through the same steps and writing as the command
// line's graft, each graft working on the file the last one wrote.
//
// Across the boundary to JavaScript everything is plain C: JSON text out,
// bytes in and out as pointer and size. Every result stays valid until the
// next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "musicxml/graft.h"

namespace rhythmgraft_web {

// A selection of whole measures by position (from 1) on host staves (from 1,
// in part-list order, a two-staff part taking two numbers).
struct Span {
  int16_t firstStaff = 1;
  int16_t lastStaff = 1;
  int16_t firstMeasure = 1;
  int16_t lastMeasure = 1;
};

class Engine {
 public:
  bool LoadPlugin(const std::string& path, std::string& error) { return grafter_.LoadPlugin(path, error); }

  // Reads the score; JSON describing it ({"ok":true, "parts":..., "measures":
  // ...}), or {"ok":false, "error": the command line's one line}.
  std::string Load(std::string bytes, const std::string& name);
  // SET SOURCE on source, CREATE on destination. JSON: {"ok":true, "cells":
  // [[staff, measure, layer]...], "took":n, "left":[...], "message":...}, the
  // file's bytes then being those written; {"ok":false, "refusal":...} when
  // the plug-in refused, {"ok":false, "error":...} for a selection the score
  // cannot take; the file is then unchanged.
  std::string Graft(const Span& source, const Span& destination);

  // The current file: as loaded, or as the last graft wrote it.
  const std::string& File() const { return file_; }
  // The name a grafted file is offered under: the loaded name with
  // "-grafted" before its extension.
  const std::string& GraftedName() const { return graftedName_; }

 private:
  bool Reimport(musicxml::InputError& error);
  bool WriteWhole(const musicxml::ScoreDocument& document, std::string& bytes, std::string& problem) const;

  musicxml::Grafter grafter_;
  std::string file_;
  std::string name_;
  std::string graftedName_;
};

// "name-grafted.ext"; a name already grafted keeps its name.
std::string GraftedName(const std::string& name);

}  // namespace rhythmgraft_web

extern "C" {
// The plug-in module to load (a path where modules are files; null or empty
// for the plug-in where the program keeps it); 0 with the
// reason in rg_result() when it cannot be loaded.
int rg_init(const char* pluginPath);
const char* rg_load(const char* bytes, size_t size, const char* name);
const char* rg_graft(int sourceStaff, int sourceFirst, int sourceLast, int firstStaff, int lastStaff,
                     int firstMeasure, int lastMeasure);
const char* rg_result();
const char* rg_file_data();
size_t rg_file_size();
const char* rg_file_name();
}
