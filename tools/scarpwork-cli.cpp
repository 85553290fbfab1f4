// scarpwork-cli: the editor's grid operations in batch, and the heightmap pipeline beyond them: make,
// import, filter, export and describe grid files without a window. Without options each command does
// exactly what the editor's menu command of the same name does, with the dialog's values given as
// arguments, and the files it writes are byte for byte the editor's. Errors go to stderr, each line
// starting "scarpwork-cli: "; nothing is written on failure.
//
// Exit status: 0 done, 1 the operation failed, 2 the command line was not understood.

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "files/SafeFileWriter.h"
#include "tools/Commands.h"
#include "tools/Progress.h"
#include "version/Version.h"

namespace {

// Every command that writes a file takes it: binary output (a grid, STL, PNG, RAW) goes to a
// terminal only when forced.
constexpr OptionRule kForce = {"--force", OptionValue::kNone, "",
                               "write binary output to a terminal all the same"};

// Checked by ReadArguments when import runs. The third field is the value as the usage shows it.
// The fourth, a help text, is given only by kForce; the meaning of the other options is told in
// import's description in kCommands. An option added here needs its words there too.
constexpr OptionRule kImportOptions[] = {
    {"--spacing", OptionValue::kRequired, "S"},
    {"--heights", OptionValue::kRequired, "LOW:HIGH|keep"},
    {"--nodata", OptionValue::kRequired, "V"},
    {"--fill", OptionValue::kRequired, "H"},
    {"--crop", OptionValue::kRequired, "X,Y,W,H"},
    {"--filter", OptionValue::kRequired, "nearest|bilinear"},
    {"--raw", OptionValue::kRequired, "WIDTHxHEIGHT"},
    {"--band", OptionValue::kRequired, "N"},
    {"--units-per-metre", OptionValue::kRequired, "U"},
    {"--z-scale", OptionValue::kRequired, "Z"},
    {"--t-srs", OptionValue::kRequired, "CRS"},
    {"--resolution", OptionValue::kRequired, "M"},
    kForce,
};
// These are the elevation options only: --heights, --filter and --raw belong to import's pictures
// and are not taken here. kForce is absent because the output is a directory of files, which can't
// be a terminal.
constexpr OptionRule kTileOptions[] = {
    {"--tile-samples", OptionValue::kRequired, "N"},
    {"--band", OptionValue::kRequired, "N"},
    {"--units-per-metre", OptionValue::kRequired, "U"},
    {"--z-scale", OptionValue::kRequired, "Z"},
    {"--t-srs", OptionValue::kRequired, "CRS"},
    {"--resolution", OptionValue::kRequired, "M"},
    {"--nodata", OptionValue::kRequired, "V"},
    {"--fill", OptionValue::kRequired, "lowest|H"},
    {"--crop", OptionValue::kRequired, "X,Y,W,H"},
    {"--spacing", OptionValue::kRequired, "S"},
};
// --brush is the one option here whose value may be left out, so that it can stand alone and take
// the default name. --at-source is a plain switch.
constexpr OptionRule kExportOptions[] = {
    {"--format", OptionValue::kRequired, "t3d|obj|stl|png|r16"},
    {"--brush", OptionValue::kOptional, "NAME"},
    {"--up", OptionValue::kRequired, "y|z"},
    {"--heights", OptionValue::kRequired, "LOW:HIGH|keep"},
    {"--threads", OptionValue::kRequired, "N"},
    {"--max-error", OptionValue::kRequired, "E"},
    {"--max-polygons", OptionValue::kRequired, "N"},
    {"--base", OptionValue::kRequired, "B"},
    {"--at-source", OptionValue::kNone, ""},
    {"--location", OptionValue::kRequired, "X,Y,Z"},
    kForce,
};
// The three bounds are spelled as in kExportOptions, so that info can describe the export that the
// same words would give. There is no kForce, since info's result is text on standard output.
constexpr OptionRule kInfoOptions[] = {
    {"--max-error", OptionValue::kRequired, "E"},
    {"--max-polygons", OptionValue::kRequired, "N"},
    {"--base", OptionValue::kRequired, "B"},
};
// --seed takes the place of the clock, so that a run can be repeated with the same heights.
constexpr OptionRule kRandomOptions[] = {
    {"--seed", OptionValue::kRequired, "N"},
    kForce,
};
// Shared by new, smooth and sharpen, which have no option of their own beyond the forced output.
constexpr OptionRule kGridOutputOptions[] = {kForce};

// The table that lookup, argument checks and usage texts all work from. The two numbers must agree
// with the usage words: how many plain arguments there are at most, then how many of them are in
// brackets. Import has PICTURE, WIDTHxHEIGHT, SCALE and OUT.scg, of which the middle two may go,
// hence 4 and 2; new has 3 and 0. Names must be unique, since FindCommand takes the first match,
// and can't be "help", which main handles before it looks here.
const Command kCommands[] = {
    {"new",
     "WIDTHxHEIGHT SCALE OUT.scg",
     "An empty grid of WIDTH x HEIGHT cells ((WIDTH+1) x (HEIGHT+1) samples, all 0) spaced SCALE apart.",
     3,
     0,
     kGridOutputOptions,
     RunNew},
    {"import", "PICTURE [WIDTHxHEIGHT SCALE] OUT.scg",
     "A grid from a heightmap picture, told by its content: an 8-bit BMP (palette index), a PNG (8- or\n"
     "16-bit grey, or palette index), a binary PGM, or 16-bit little-endian RAW (--raw WIDTHxHEIGHT, or\n"
     "square from the file's length). PICTURE OUT.scg takes one sample a pixel (W-1 x H-1 cells, no\n"
     "resampling), --spacing S apart (default 32); with WIDTHxHEIGHT SCALE it resamples to that many cells.\n"
     "--heights maps the format's full range (0-255 or 0-65535) onto LOW..HIGH, rounded (default 0:1020:\n"
     "8-bit values x 4); keep stores each value as its height. --crop X,Y,W,H takes that window of pixels\n"
     "first. --nodata V: samples of value V become the lowest other one's height, or --fill H.\n"
     "--filter: nearest (the editor's resampling, the default) or bilinear (corners on corners).\n"
     "Any other raster GDAL reads (GeoTIFF, SRTM .hgt, ESRI .asc, .vrt; any type) is an elevation model,\n"
     "RASTER OUT.scg: heights its metres x --units-per-metre U (default 1) x --z-scale Z (default 1),\n"
     "rounded, negatives kept; the spacing its pixel size in metres x U. A raster in degrees is reprojected\n"
     "to the UTM zone of its centre (or --t-srs CRS) in square cells of its mean size (or --resolution M\n"
     "metres); --band N (default 1). Nodata (the file's, or --nodata V) is interpolated, or --fill lowest|H.\n"
     "Where the raster lies (its CRS, the first sample's position) is kept beside the grid in OUT.scg.geo.\n"
     "A raster beyond one grid is cut into grids by tile (scarpwork-cli help tile).\n"
     "  scarpwork-cli import dem.tif hill.scg && scarpwork-cli export hill.scg hill.stl --base 10\n"
     "  scarpwork-cli import survey.tif survey.scg --units-per-metre 64 --z-scale 2",
     4, 2, kImportOptions, RunImport},
    {"tile", "RASTER OUTDIR",
     "An elevation raster of any size cut into grids of at most --tile-samples N samples a side (default\n"
     "257: 256 x 256 cells, a brush a level editor takes whole), read window by window through GDAL.\n"
     "Neighbours share their edge samples; OUTDIR/tile-COLUMN-ROW.scg (from 000), each with its .geo,\n"
     "and OUTDIR/manifest.txt giving each tile's first sample in samples, in units and in the CRS.\n"
     "Heights, scale and reprojection as import takes them, the reprojection read window by window too.\n"
     "Nodata as the whole raster gives it, so that neighbours agree: interpolated from the valid samples\n"
     "within 256 of it (beyond: the raster's lowest height), or --fill lowest (the raster's) or H. A tile\n"
     "with no valid sample is left out. Each tile is a job of its own, for GNU parallel or a Slurm array:\n"
     "  scarpwork-cli tile dem.tif tiles --z-scale 1.5\n"
     "  parallel scarpwork-cli export {} {.}.t3d --brush --base 10 --max-error 2 ::: tiles/tile-*.scg",
     2, 0, kTileOptions, RunTile},
    {"smooth", "IN.scg OUT.scg", "The smoothing filter over the whole grid.", 2, 0, kGridOutputOptions,
     RunSmooth},
    {"sharpen", "IN.scg OUT.scg", "The sharpening filter over the whole grid.", 2, 0, kGridOutputOptions,
     RunSharpen},
    {"random", "IN.scg OUT.scg",
     "Random heights 0..127 everywhere, seeded from the time in seconds, or from --seed N.", 2, 0,
     kRandomOptions, RunRandom},
    {"export", "IN.scg OUT",
     "The grid as a closed solid (surface, walls, floor) or a heightmap, by --format or OUT's extension:\n"
     "t3d (the default): the T3D polygon list, as the editor's Export writes it; with --brush [NAME]\n"
     "wrapped as a brush actor that a level editor pastes (NAME: letters, digits, _; default Terrain).\n"
     "obj, stl (binary): the same solid, watertight, the floor split under every wall, right-handed with\n"
     "the picture's top row north: stl x east, y north, z up; obj by --up: y (the default: x east, y up,\n"
     "z south, as Blender reads it) or z (as stl). An stl past the float range is refused.\n"
     "png (16-bit grey), r16 (16-bit little-endian RAW): one value a sample, through --heights LOW:HIGH\n"
     "(default 0:1020), the inverse of import's.\n"
     "--threads N formats on N threads (default 3, at most the machine's; one more thread writes) and\n"
     "builds an adaptive surface on N (default every core); the bytes are the same at any N.\n"
     "--max-error E, --max-polygons N (t3d, obj, stl): an adaptive solid whose top is a triangulation of\n"
     "some grid points, every sample within E (heights) of it, at most N triangles; the first bound\n"
     "reached wins. --max-error 0 keeps the surface exact and drops the points a plane already holds.\n"
     "--base B (t3d, obj, stl, full or adaptive): the floor B (0 or more) below the lowest sample, in\n"
     "place of the editor's floor at -16, so a grid of any heights gets a plinth of B.\n"
     "--at-source (obj, stl): the solid placed where the grid's .geo puts its first sample (x east, y north\n"
     "in the source CRS), heights unchanged; an STL warns when its floats round those coordinates.\n"
     "--location X,Y,Z (with --brush): the brush actor at that location in the level.\n"
     "  scarpwork-cli export hill.scg hill.stl --base 10",
     2, 0, kExportOptions, RunExport},
    {"info",
     "IN.scg",
     "The grid's size in samples and cells, its scale, its lowest and highest sample, how many samples\n"
     "lie at or below the floor, and the polygons and bytes of its T3D export; with --max-error E or\n"
     "--max-polygons N those of the adaptive export, its triangles and its largest error; --base B as\n"
     "export takes it (the floor B below the lowest sample, else -16); for a grid\n"
     "imported from a georeferenced raster, its CRS, the first sample's position and the steps in it.",
     1,
     0,
     kInfoOptions,
     RunInfo},
};

// Exact matches only. The bare word "help" is left out on purpose of the test: RunCommand applies
// it to every argument, where "help" may be a file's name.
bool IsHelp(std::string_view argument) {
  return argument == "--help" || argument == "-h";
}

// What a command prints on standard output (info, a usage text, the version) is its result: when it
// cannot all be written (a full disk), that is a failure like any other write. A reader that left
// (SIGPIPE ignored, so the write failed instead) ends the tool as the signal would.
int FinishStandardOutput(int status) {
  // Both tests are needed: fflush reports the bytes still buffered, while ferror remembers an
  // earlier write that failed and whose bytes the flush no longer sees.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  // errno is read before ReportError, whose own output could change it.
  if (errno == EPIPE) EndForClosedOutput();
  ReportError("Couldn't write the standard output!");
  // Only a success is turned into a failure. A status that already tells of one stays: 0 becomes
  // 1, but 1 stays 1 and 2 stays 2.
  return status == kExitDone ? kExitFailed : status;
}

// Compares whole names, case included, so an abbreviation is not found. The pointer leads into
// kCommands and stays valid for the whole run.
const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  // Both callers in main must test for this before they dereference the result.
  return nullptr;
}

// The order matters: a request for help first, then the arguments, then the progress display that
// depends on them, and the command last.
int RunCommand(const Command& command, const std::vector<std::string>& words) {
  // Help is looked for before the arguments are checked, so "export --help" prints the usage
  // although both file names are missing. It wins at any position, even where an option's value
  // would stand; a file called -h has to be given as ./-h.
  for (const std::string& word : words) {
    if (IsHelp(word)) {
      PrintCommandUsage(stdout, command);
      return FinishStandardOutput(kExitDone);
    }
  }
  // Declared outside the try block, so that the catch below can still ask call.grid for its
  // message.
  Invocation call{command};
  // A reason means the words were refused; an empty result means call.arguments is filled and the
  // command may run.
  if (const auto reason = ReadArguments(command, words, call.arguments)) return call.UsageError(*reason);
  // Has to follow ReadArguments, which fills what is asked here. Neither option stands in the
  // tables above, as they belong to no single command.
  SetUpProgress(call.arguments.Has("--quiet"), call.arguments.Has("--progress"));
  // A grid, a picture or a mesh too big for this machine's memory is a message, not an abort.
  try {
    // The command's own status passes through, unless its standard output could not be written.
    return FinishStandardOutput(command.run(call));
  } catch (const std::bad_alloc&) {
    // The command's locals are already destroyed here, which gives back the memory they held
    // before the message is made. Other exceptions are not caught.
    ReportError(call.grid.NotEnoughMemoryMessage());
    return kExitFailed;
  }
}

}  // namespace

// The first word alone decides what happens, so options go after the command: "--quiet smooth" is
// refused as an unknown command "--quiet".
int main(int argc, char** argv) {
  // Comes first, so that the handlers are in place before any command starts to write a file.
  InstallWriterSignalHandlers();
  // Guards the read of argv[1] below, which would be a null pointer without a first word.
  if (argc < 2) return UsageError(nullptr, "no command given");
  const std::string_view name = argv[1];
  // Words after --help are ignored, unlike those after --version, which are refused.
  if (IsHelp(name)) {
    PrintUsage(stdout, kCommands);
    return FinishStandardOutput(kExitDone);
  }
  if (name == "--version" || name == "-V") {
    // argc also counts the tool's name and the option itself: "--version a b" has an argc of 4 and
    // is reported as 2 arguments.
    if (argc > 2)
      return UsageError(nullptr, Format("%s takes no arguments, not %d", argv[1], argc - 2));
    std::printf("scarpwork-cli %s\n", kScarpWorkVersion);
    return FinishStandardOutput(kExitDone);
  }
  if (name == "help") {
    // "help COMMAND" is "COMMAND --help"; "help" alone lists the commands.
    if (argc == 2) {
      PrintUsage(stdout, kCommands);
      return FinishStandardOutput(kExitDone);
    }
    const Command* command = FindCommand(argv[2]);
    // The name is checked before the number of words, so "help nosuch export" complains of
    // "nosuch", not of the extra word.
    if (command == nullptr) return UsageError(nullptr, "help: unknown command " + std::string(argv[2]));
    // The count takes in the command's name: "help export import" has an argc of 4 and is reported
    // as 2 words.
    if (argc > 3)
      return UsageError(nullptr, "help takes one command, not " + std::to_string(argc - 2) + " words");
    PrintCommandUsage(stdout, *command);
    return FinishStandardOutput(kExitDone);
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) return UsageError(nullptr, "unknown command " + std::string(name));
  // Passes on what follows the command's name: "smooth a.scg b.scg" has an argc of 4 and gives two
  // words, and a command alone gives an empty list, which ReadArguments judges. The vector lives
  // until RunCommand returns.
  return RunCommand(*command, std::vector<std::string>(argv + 2, argv + argc));
}
