// The command line: grafts rhythms in MusicXML scores through the plug-in's
// own entry points, with the emulated host as the notation program.
//
//   rhythmgraft graft SCORE --source SELECTION --to SELECTION -o OUTPUT
//   rhythmgraft show SCORE [--measures 1-8]
//
// Exit status: 0 done, 1 the plug-in refused (its message is printed, no
// file written), 2 bad input or usage (one line naming the file and the
// place, no file written).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "hosts/render.h"
#include "musicxml/graft.h"
#include "musicxml/output_file.h"

namespace {

// Exit statuses; Refused comes only from a SetSource or Create refusal in Graft.
constexpr int Done = 0;
constexpr int Refused = 1;
constexpr int BadInput = 2;

// Printed by Run only when the help word is the first argument; anywhere else it is an unknown
// option or command.
constexpr const char* Help = R"(rhythmgraft - graft the rhythm of one passage onto others in a MusicXML score

  rhythmgraft graft SCORE --source SELECTION --to SELECTION -o OUTPUT
                    [--png BEFORE.png AFTER.png] [--plugin rhythmgraft.so]
  rhythmgraft show SCORE [--measures FIRST-LAST]
  rhythmgraft --help

graft runs the plug-in's SET SOURCE on the source and CREATE on the
destination, then writes the score to OUTPUT (.musicxml, .xml or .mxl),
changing only the voices CREATE rewrote. show prints every voice of every
staff in the emulated host's notation.

The output is written whole beside its name and then put in place: through
a symbolic link to the file it names, keeping the permissions of the file it
replaces; never over the score read, a folder or a device.

A selection is STAVES:MEASURES.
  STAVES    a part id from the file's part list (P1), a staff of a
            multi-staff part (P1/2), or a range of them (P1-P3, P1/1-P1/2);
            a part alone means all of its staves
  MEASURES  one measure (3) or a range (3-6), counted 1, 2, 3 ... by their
            position in the file, whatever their printed numbers (a pickup
            is measure 1)
The source is whole measures of one staff; the destination any staves, its
measure count a multiple of the source's.

Example:
  rhythmgraft graft song.musicxml --source P1:2 --to P1-P3:3-10 -o grafted.musicxml

-- ends the options: a file name after it may start with -.

Exit status: 0 done; 1 the plug-in refused (its message is printed and no
file is written); 2 bad input or usage.
)";

// For command-line mistakes: one line pointing to --help, then status 2.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "rhythmgraft: %s (rhythmgraft --help explains)\n", problem.c_str());
  return BadInput;
}

// Input problems print InputError's own single line, which names the file and the place.
int Bad(const musicxml::InputError& error) {
  std::fprintf(stderr, "rhythmgraft: %s\n", error.Line().c_str());
  return BadInput;
}

// Filled by ParseOptions; an empty string means the option was not given. --png sets pngBefore and
// pngAfter together.
struct Options {
  std::string command;
  std::string score;
  std::string source;
  std::string destination;
  std::string output;
  std::string measures;
  std::string plugin;
  std::string pngBefore;
  std::string pngAfter;
};

// The first positional argument becomes the score, and any further one is refused.
bool Positional(const std::string& arg, Options& options, std::string& problem) {
  if (!options.score.empty()) {
    problem = "one score at a time: " + musicxml::Abbreviated(arg) + " is one too many";
    return false;
  }
  options.score = arg;
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
  // argv[0], the program name, is dropped.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    problem = "no command";
    return false;
  }
  // The first argument is taken as the command even when it starts with '-'. For example,
  // "rhythmgraft --source x" ends as "unknown command --source".
  options.command = args[0];
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument whatever it starts with, so "-o -x" writes to "-x". It advances i so
    // that the loop does not read that value again.
    const auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        problem = arg + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    bool ok = true;
    // After "--", every argument is positional. An empty argument also goes to Positional and can
    // become the score name.
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      ok = Positional(arg, options, problem);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--source") {
      ok = value(options.source);
    } else if (arg == "--to") {
      ok = value(options.destination);
    } else if (arg == "-o" || arg == "--output") {
      ok = value(options.output);
    } else if (arg == "--measures") {
      ok = value(options.measures);
    } else if (arg == "--plugin") {
      ok = value(options.plugin);
    } else if (arg == "--png") {
      // Consumes two values. When only one follows, the message still names "--png", because arg
      // is bound to the option's own element.
      ok = value(options.pngBefore) && value(options.pngAfter);
    } else {
      problem = "unknown option " + musicxml::Abbreviated(arg);
      ok = false;
    }
    // The first problem stops parsing.
    if (!ok) return false;
  }
  return true;
}

// Reads the whole score even when only a few measures are shown.
int Show(const Options& options) {
  if (options.score.empty()) return Usage("show needs a score");
  musicxml::ImportedScore score;
  musicxml::InputError error;
  if (!musicxml::ImportScore(options.score, score, error)) return Bad(error);
  // last 0 tells ShowScore to show every measure.
  int16_t first = 1;
  int16_t last = 0;
  if (!options.measures.empty()) {
    musicxml::Selection range;
    // Preset so that the parser only has to fill in the message.
    error = musicxml::InputError{options.score, "--measures " + musicxml::Abbreviated(options.measures), ""};
    // The measures are parsed as a selection on the first part. For example "3-6" becomes
    // "P1:3-6", so the selection parser's range checks apply unchanged.
    if (!musicxml::ParseSelection(score.parts.front().id + ":" + options.measures, score, range, error.message)) {
      return Bad(error);
    }
    first = range.firstMeasure;
    last = range.lastMeasure;
  }
  std::printf("%s: %zu %s, %d %s\n%s", options.score.c_str(), score.staves.size(),
              score.staves.size() == 1 ? "staff" : "staves", score.measureCount,
              score.measureCount == 1 ? "measure" : "measures", musicxml::ShowScore(score, first, last).c_str());
  return Done;
}

// The files a graft writes: the score, and the two pictures when asked for.
struct Outputs {
  musicxml::OutputTarget score;
  // Either empty or exactly two entries, before then after.
  std::vector<musicxml::OutputTarget> pictures;
};

// Everything about the files to be written that can be known before the
// graft: each may be written, none is the score read or another of them,
// and the pictures' renderer is there.
bool CheckOutputs(const Options& options, Outputs& outputs, std::string& problem) {
  if (!musicxml::CheckOutput(options.output, outputs.score, problem)) return false;
  // Addresses taken into outputs; the pictures are resized before their addresses are taken, so
  // none is moved afterwards.
  std::vector<const musicxml::OutputTarget*> targets = {&outputs.score};
  if (!options.pngBefore.empty()) {
    outputs.pictures.resize(2);
    if (!musicxml::CheckOutput(options.pngBefore, outputs.pictures[0], problem) ||
        !musicxml::CheckOutput(options.pngAfter, outputs.pictures[1], problem)) {
      return false;
    }
    targets.push_back(&outputs.pictures[0]);
    targets.push_back(&outputs.pictures[1]);
  }
  // Each target is compared with the score read and with every target before it. With -o a.xml
  // --png a.xml b.png, the first picture is reported as a.xml again.
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i]->IsFile(options.score)) {
      problem = targets[i]->named + ": is the score being read, which is never changed: name another output";
      return false;
    }
    for (size_t j = 0; j < i; ++j) {
      if (targets[i]->IsSameAs(*targets[j])) {
        problem = targets[i]->named + ": is " + targets[j]->named + " again: each output needs a file of its own";
        return false;
      }
    }
  }
  // Checked last, so a missing renderer is reported before any plug-in or score work begins.
  if (!outputs.pictures.empty() && !musicxml::RendererPresent(problem)) {
    problem = "the pictures cannot be made: " + problem;
    return false;
  }
  return true;
}

// Every file is written whole beside its name before any of them replaces
// what was there.
bool WriteTogether(const std::vector<std::pair<const musicxml::OutputTarget*, musicxml::FileContents>>& files,
                   std::string& problem) {
  // A StagedFile not yet committed is discarded when the vector is destroyed, so an early return
  // leaves none of these temporaries behind.
  std::vector<musicxml::StagedFile> staged(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!staged[i].Write(*files[i].first, files[i].second, problem)) return false;
  }
  for (musicxml::StagedFile& file : staged) {
    // A commit that fails leaves the files committed before it in place.
    if (!file.Commit(problem)) return false;
  }
  return true;
}

int Graft(const Options& options) {
  if (options.score.empty() || options.source.empty() || options.destination.empty() || options.output.empty()) {
    return Usage("graft needs a score, --source, --to and -o");
  }
  std::string problem;
  Outputs outputs;
  // The outputs are checked before the plug-in is loaded and the score read, so a bad name costs
  // no work.
  if (!CheckOutputs(options, outputs, problem)) {
    std::fprintf(stderr, "rhythmgraft: %s\n", problem.c_str());
    return BadInput;
  }
  musicxml::Grafter grafter;
  // Without --plugin, the module beside the program is loaded.
  const std::string plugin = options.plugin.empty() ? PluginModule::PathBesideProgram() : options.plugin;
  if (!grafter.LoadPlugin(plugin, problem)) {
    std::fprintf(stderr, "rhythmgraft: the plug-in cannot be loaded: %s\n", problem.c_str());
    return BadInput;
  }
  musicxml::InputError error;
  musicxml::Selection source;
  musicxml::Selection destination;
  // Short-circuits; error is filled by whichever step fails.
  if (!grafter.Import(options.score, error) || !grafter.Select(options.source, source, error) ||
      !grafter.Select(options.destination, destination, error)) {
    return Bad(error);
  }
  std::string refusal;
  // CREATE runs only after SET SOURCE has succeeded; refusal holds the plug-in's alerts.
  if (!grafter.SetSource(source, refusal) || !grafter.Create(destination, refusal)) {
    std::fprintf(stderr, "rhythmgraft: the plug-in refused: %s\n", refusal.c_str());
    return Refused;
  }
  // Owned by the grafter, which lives until Graft returns.
  const musicxml::ScoreDocument& document = *grafter.Score().file.document;
  // Serialized after CREATE has changed the host's frames but before Export rewrites the document,
  // so it still holds the score as read.
  const std::string before = outputs.pictures.empty() ? "" : musicxml::SerializeDocument(document);
  if (!grafter.Export(error)) return Bad(error);
  // The score is written as it is made: a large one is never held whole as
  // text.
  std::vector<std::pair<const musicxml::OutputTarget*, musicxml::FileContents>> files;
  // Called later, during WriteTogether, and writes in the format that the output's name picks.
  // options and document outlive the call.
  files.emplace_back(&outputs.score, [&](musicxml::ByteSink& out, std::string& failure) {
    return musicxml::WriteScore(options.output, document, out, failure);
  });
  // Holding refers to these strings rather than copying them, so they must outlive files.
  std::string pictures[2];
  if (!outputs.pictures.empty()) {
    // Both pictures show the destination selection.
    if (!musicxml::RenderPictures(before, document, destination, pictures[0], pictures[1], problem)) {
      std::fprintf(stderr, "rhythmgraft: the pictures were not made: %s\n", problem.c_str());
      return BadInput;
    }
    for (size_t i = 0; i < 2; ++i) files.emplace_back(&outputs.pictures[i], musicxml::Holding(pictures[i]));
  }
  if (!WriteTogether(files, problem)) {
    std::fprintf(stderr, "rhythmgraft: %s\n", problem.c_str());
    return BadInput;
  }
  // The count is the number of cells whose music CREATE changed.
  std::printf("%s: %zu voice-measures rewritten; written to %s\n", options.score.c_str(), grafter.Changed().size(),
              options.output.c_str());
  if (!outputs.pictures.empty()) {
    std::printf("pictures: %s, %s\n", options.pngBefore.c_str(), options.pngAfter.c_str());
  }
  return Done;
}

int Run(int argc, char** argv) {
  Options options;
  std::string problem;
  // Only the first argument is checked for help.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                   std::strcmp(argv[1], "help") == 0)) {
    std::fputs(Help, stdout);
    return Done;
  }
  if (!ParseOptions(argc, argv, options, problem)) return Usage(problem);
  if (options.command == "show") return Show(options);
  if (options.command == "graft") return Graft(options);
  // Any command other than show or graft.
  return Usage("unknown command " + musicxml::Abbreviated(options.command));
}

}  // namespace

int main(int argc, char** argv) {
  // A file larger than the process may write is a failure to report, not a
  // reason to die with the temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // Whatever goes wrong ends in the one line and the status a refused input
  // gives; the files being written are removed on the way out.
  try {
    // Exceptions from anywhere in Run end up in the handlers below.
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("rhythmgraft: not enough memory for this score\n", stderr);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "rhythmgraft: %s\n", failure.what());
  }
  // Reached only after an exception has been caught; every such failure gives status 2.
  return BadInput;
}
