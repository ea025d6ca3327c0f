// The command line: grafts rhythms in MusicXML scores through the plug-in's
// own entry points, with the emulated host as the notation program.
//
//   rhythmgraft graft SCORE --source SELECTION --to SELECTION -o OUTPUT
//   rhythmgraft show SCORE [--measures 1-8]
//
// Exit status: 0 done, 1 the plug-in refused (its message is printed, no
// file written), 2 bad input or usage (one line naming the file and the
// place, no file written).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/musicxml/graft.h"
#include "hosts/musicxml/render.h"

namespace {

constexpr int Done = 0;
constexpr int Refused = 1;
constexpr int BadInput = 2;

constexpr const char* Help = R"(rhythmgraft - graft the rhythm of one passage onto others in a MusicXML score

  rhythmgraft graft SCORE --source SELECTION --to SELECTION -o OUTPUT
                    [--png BEFORE.png AFTER.png] [--plugin rhythmgraft.so]
  rhythmgraft show SCORE [--measures FIRST-LAST]
  rhythmgraft --help

graft runs the plug-in's SET SOURCE on the source and CREATE on the
destination, then writes the score to OUTPUT (.musicxml, .xml or .mxl),
changing only the voices CREATE rewrote. show prints every voice of every
staff in the emulated host's notation.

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

Exit status: 0 done; 1 the plug-in refused (its message is printed and no
file is written); 2 bad input or usage.
)";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "rhythmgraft: %s (rhythmgraft --help explains)\n", problem.c_str());
  return BadInput;
}

int Bad(const musicxml::InputError& error) {
  std::fprintf(stderr, "rhythmgraft: %s\n", error.Line().c_str());
  return BadInput;
}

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

bool ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    problem = "no command";
    return false;
  }
  options.command = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        problem = arg + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--source") {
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
      ok = value(options.pngBefore) && value(options.pngAfter);
    } else if (!arg.empty() && arg[0] == '-') {
      problem = "unknown option " + arg;
      ok = false;
    } else if (options.score.empty()) {
      options.score = arg;
    } else {
      problem = "one score at a time: " + arg + " is one too many";
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

int Show(const Options& options) {
  if (options.score.empty()) return Usage("show needs a score");
  musicxml::ImportedScore score;
  musicxml::InputError error;
  if (!musicxml::ImportScore(options.score, score, error)) return Bad(error);
  int16_t first = 1;
  int16_t last = 0;
  if (!options.measures.empty()) {
    musicxml::Selection range;
    error = musicxml::InputError{options.score, "--measures " + options.measures, ""};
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

int Graft(const Options& options) {
  if (options.score.empty() || options.source.empty() || options.destination.empty() || options.output.empty()) {
    return Usage("graft needs a score, --source, --to and -o");
  }
  musicxml::Grafter grafter;
  std::string problem;
  const std::string plugin = options.plugin.empty() ? PluginModule::PathBesideProgram() : options.plugin;
  if (!grafter.LoadPlugin(plugin, problem)) {
    std::fprintf(stderr, "rhythmgraft: the plug-in cannot be loaded: %s\n", problem.c_str());
    return BadInput;
  }
  musicxml::InputError error;
  musicxml::Selection source;
  musicxml::Selection destination;
  if (!grafter.Import(options.score, error) || !grafter.Select(options.source, source, error) ||
      !grafter.Select(options.destination, destination, error)) {
    return Bad(error);
  }
  std::string refusal;
  if (!grafter.SetSource(source, refusal) || !grafter.Create(destination, refusal)) {
    std::fprintf(stderr, "rhythmgraft: the plug-in refused: %s\n", refusal.c_str());
    return Refused;
  }
  const std::string before = options.pngBefore.empty() ? "" : musicxml::SerializeDocument(*grafter.Score().file.document);
  if (!grafter.Export(error)) return Bad(error);
  if (!musicxml::WriteScoreFile(options.output, *grafter.Score().file.document, problem)) {
    std::fprintf(stderr, "rhythmgraft: %s\n", problem.c_str());
    return BadInput;
  }
  std::printf("%s: %zu voice-measures rewritten; written to %s\n", options.score.c_str(), grafter.Changed().size(),
              options.output.c_str());
  if (!options.pngBefore.empty()) {
    if (!musicxml::RenderPair(before, *grafter.Score().file.document, destination, options.pngBefore,
                              options.pngAfter, problem)) {
      std::fprintf(stderr, "rhythmgraft: the pictures were not made: %s\n", problem.c_str());
      return BadInput;
    }
    std::printf("pictures: %s, %s\n", options.pngBefore.c_str(), options.pngAfter.c_str());
  }
  return Done;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                   std::strcmp(argv[1], "help") == 0)) {
    std::fputs(Help, stdout);
    return Done;
  }
  if (!ParseOptions(argc, argv, options, problem)) return Usage(problem);
  if (options.command == "show") return Show(options);
  if (options.command == "graft") return Graft(options);
  return Usage("unknown command " + options.command);
}
