/*
 * Renders PNG pictures of a selected passage, before and after a graft, by writing a cut-down
 * MusicXML excerpt into a private temporary folder and running mscore3 on it. Excerpt removes the
 * header material and drops every measure outside the selection. It puts the attributes merged by
 * AttributesInForce at the head of the first measure it keeps. RenderPictures makes the folder and
 * writes a settings file, which RunMuseScore hands to the child through XDG_CONFIG_HOME. It then
 * renders "before" and then "after", and removes the folder whatever the outcome.
 */
#include "hosts/render.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "musicxml/output_file.h"
#include "musicxml/score_file.h"

namespace musicxml {

namespace {

namespace fs = std::filesystem;

// The program name that execlp looks up on PATH and that RendererPresent searches for.
constexpr const char* MuseScore = "mscore3";
// Also the message given when the child exits with 127, the status _exit gives when execlp could
// not start the program.
constexpr const char* NotInstalled = "mscore3 is not installed (apt-get install musescore3)";

// The attributes in force at the start of a measure: the latest of each kind
// before it (clefs by staff number).
pugi::xml_node AttributesInForce(pugi::xml_node part, int16_t firstMeasure, pugi::xml_document& scratch) {
  // Keyed by element name, a slash and the number attribute, so a later element of the same kind
  // and number replaces an earlier one. For example "clef/1" and "clef/2" are kept apart, while an
  // unnumbered key becomes "key/".
  std::map<std::string, pugi::xml_node> latest;
  int16_t position = 0;
  for (pugi::xml_node measure : part.children("measure")) {
    // Measures count from 1 in file order. With firstMeasure 3, measures 1 and 2 are read; with
    // firstMeasure 1, none are, and the merged element stays empty.
    if (++position >= firstMeasure) break;
    for (pugi::xml_node attributes : measure.children("attributes")) {
      for (pugi::xml_node item : attributes.children()) {
        // parse_full keeps comments and other non-element nodes, which are not attributes.
        if (item.type() != pugi::node_element) continue;
        latest[std::string(item.name()) + "/" + item.attribute("number").value()] = item;
      }
    }
  }
  // The merged element belongs to scratch, so the caller must keep scratch alive until the element
  // has been copied.
  pugi::xml_node merged = scratch.append_child("attributes");
  // The schema's order of the kinds.
  for (const char* kind : {"divisions", "key", "time", "staves", "transpose", "clef"}) {
    // The map iterates in key order, so several clefs come out as "clef/1", "clef/2" and so on.
    // Children of any kind not in the list are left out.
    for (const auto& [name, item] : latest) {
      // Matching the kind together with its slash takes only items whose name is exactly that
      // kind.
      if (name.compare(0, std::strlen(kind) + 1, std::string(kind) + "/") == 0) merged.append_copy(item);
    }
  }
  return merged;
}

bool Excerpt(const std::string& xml, const Selection& selection, const std::string& path, std::string& error) {
  pugi::xml_document document;
  // A parse failure leaves the document unusable, so nothing is written.
  if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_full)) {
    error = "the score cannot be read back";
    return false;
  }
  pugi::xml_node root = document.document_element();
  // The picture is of the passage: no title, composer or credits above it.
  for (const char* header : {"credit", "work", "movement-title", "movement-number"}) {
    while (root.child(header)) root.remove_child(root.child(header));
  }
  // The creator is fetched afresh on each pass because the one removed no longer exists.
  while (root.child("identification").child("creator")) {
    root.child("identification").remove_child(root.child("identification").child("creator"));
  }
  for (pugi::xml_node part : root.children("part")) {
    // One scratch document per part, kept alive until prepend_copy below.
    pugi::xml_document scratch;
    // Computed before any measure is removed, since it reads the measures that come before the
    // selection.
    const pugi::xml_node inForce = AttributesInForce(part, selection.firstMeasure, scratch);
    // Measures are collected first and removed after the loop, so the iteration over the part's
    // children is not changed under it.
    std::vector<pugi::xml_node> outside;
    int16_t position = 0;
    pugi::xml_node first;
    for (pugi::xml_node measure : part.children("measure")) {
      ++position;
      if (position < selection.firstMeasure || position > selection.lastMeasure) {
        outside.push_back(measure);
      } else if (!first) {
        first = measure;
      }
    }
    for (const pugi::xml_node& measure : outside) part.remove_child(measure);
    // Placed ahead of the measure's own children, so an attributes element of that measure comes
    // later and takes precedence. A part with no measure in range is left with none.
    if (first) first.prepend_copy(inForce);
  }
  std::string problem;
  if (!document.save_file(path.c_str())) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// A settings folder of its own, so that the pictures have a white background
// (MuseScore's default is transparent, which a dark page turns black) and
// the user's own settings are neither used nor changed.
bool WriteSettings(const fs::path& folder, std::string& error) {
  std::error_code failure;
  // The error is kept and checked together with fopen's result.
  fs::create_directories(folder / "MuseScore", failure);
  std::FILE* settings = std::fopen((folder / "MuseScore" / "MuseScore3.ini").c_str(), "w");
  if (failure || settings == nullptr) {
    error = "cannot write MuseScore's settings in " + folder.string();
    if (settings != nullptr) std::fclose(settings);
    return false;
  }
  // The C string produces a single backslash in the ini key.
  std::fputs("[export]\npng\\useTransparency=false\n", settings);
  // fclose flushes the write, so its result decides success.
  return std::fclose(settings) == 0;
}

bool RunMuseScore(const std::string& input, const std::string& output, const fs::path& settings,
                  std::string& error) {
  // What this process has buffered must not be written by the child too.
  std::fflush(stdout);
  // Without this, stdio buffers copied into the child could be written a second time.
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    error = "cannot start mscore3";
    return false;
  }
  if (child == 0) {
    // The offscreen Qt platform lets the renderer run without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Points at folder/settings, where WriteSettings put MuseScore/MuseScore3.ini.
    setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execlp(MuseScore, MuseScore, "-T", "10", "-o", output.c_str(), input.c_str(), static_cast<char*>(nullptr));
    // _exit keeps the child from running the parent's exit handlers or flushing its copied
    // buffers.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Death by a signal and any non-zero status both count as failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? NotInstalled : "mscore3 failed to render the passage";
    return false;
  }
  return true;
}

// MuseScore writes page n of out.png as out-n.png; the first page is the
// picture.
bool Render(const std::string& xml, const Selection& selection, const fs::path& folder, const std::string& name,
            std::string& png, std::string& error) {
  // The "before" and "after" files share the folder and differ only by name.
  const fs::path excerpt = folder / (name + ".musicxml");
  const fs::path rendered = folder / (name + ".png");
  if (!Excerpt(xml, selection, excerpt.string(), error) ||
      !RunMuseScore(excerpt.string(), rendered.string(), folder / "settings", error)) {
    return false;
  }
  // For name "before" this is before-1.png; when it is absent, before.png is read instead.
  const fs::path page = folder / (name + "-1.png");
  // When neither file exists, the stream fails and png stays empty, which the check below reports.
  std::ifstream in(fs::exists(page) ? page : rendered, std::ios::binary);
  png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (png.empty()) error = "mscore3 made no picture of the passage";
  return !png.empty();
}

}  // namespace

// Splits PATH on ':' and tries each folder in turn. Empty pieces are skipped rather than taken as
// the current folder. For example "/a::/b" tries only /a and /b, and an unset PATH yields no
// candidate at all.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  size_t begin = 0;
  while (begin <= folders.size()) {
    // find returns npos for the last piece; min clamps it to the string's end.
    const size_t end = std::min(folders.find(':', begin), folders.size());
    const fs::path candidate = fs::path(folders.substr(begin, end - begin)) / program;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    // After the last piece, begin passes size() and the loop ends.
    begin = end + 1;
  }
  return {};
}

bool RendererPresent(std::string& error) {
  if (!FindOnPath(MuseScore).empty()) return true;
  error = NotInstalled;
  return false;
}

bool RenderPictures(const std::string& before, const ScoreDocument& after, const Selection& selection,
                    std::string& beforePng, std::string& afterPng, std::string& error) {
  // mkdtemp replaces the trailing XXXXXX in place, so the string must be writable.
  std::string pattern = (fs::temp_directory_path() / "rhythmgraft-render-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "no temporary folder";
    return false;
  }
  const fs::path folder = pattern;
  // Short-circuits in order, so the first failing step's error is the one kept and later steps do
  // not run.
  const bool done = WriteSettings(folder / "settings", error) && Render(before, selection, folder, "before", beforePng, error) &&
                    Render(SerializeDocument(after), selection, folder, "after", afterPng, error);
  std::error_code ignored;
  // Runs whatever the outcome; a failure to remove is ignored.
  fs::remove_all(folder, ignored);
  return done;
}

bool RenderPair(const std::string& before, const ScoreDocument& after, const Selection& selection,
                const std::string& beforePng, const std::string& afterPng, std::string& error) {
  std::string first;
  std::string second;
  // Both pictures are rendered before either file is touched; the two files are then replaced one
  // after the other.
  return RenderPictures(before, after, selection, first, second, error) && ReplaceFile(beforePng, first, error) &&
         ReplaceFile(afterPng, second, error);
}

}  // namespace musicxml
