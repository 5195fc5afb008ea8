// zova render: pictures of frames as RGBA PNG files, one frame or a contact
// sheet of evenly spaced frames with their numbers.
#include <zova/reader.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli_tool.hpp"
#include "frame/frame_render.hpp"
#include "open_reader.hpp"
#include "picture.hpp"
#include "png_write.hpp"

namespace {

using zova_cli::open_reader;
using zova_cli::ReaderHandle;

const char kRenderUsage[] =
    "usage: zova render FILE OUT.png [--frame N] [--view V] [--flat] [--scale K]\n"
    "       zova render FILE OUT.png --sheet [--columns C] [--view V] [--flat] [--scale K]\n"
    "  --frame N    the frame to draw (default 0; negative counts from the end)\n"
    "  --view V     front, back, left, right, top or bottom (default front)\n"
    "  --flat       the exact colours of the nearest voxels, without shading\n"
    "  --scale K    repeat each pixel K x K times (1 to 64, default 1)\n"
    "  --sheet      a contact sheet of up to 16 evenly spaced frames with their numbers\n"
    "  --columns C  frames per row of the sheet (1 to 64, default 4)\n"
    "  --threads N  threads that decode, the calling one included; 1 starts\n"
    "               none (default 0: one per online core)\n";

constexpr uint64_t kSheetFrames = 16;
constexpr uint32_t kSheetGap = 4;  // transparent pixels between and around the cells
// libpng's default limit on either side of a picture.
constexpr uint64_t kMaxSide = 1000000;

// What parse_options fills in; the initial values are the defaults that the usage text promises,
// so the two must change together.
struct Options {
    std::string input, output;
    // Kept as typed, negative values included; render turns it into an index once the frame count
    // is known.
    int64_t frame = 0;
    zova::RenderView view = zova::RenderView::Front;
    // frameGiven is needed because "--frame 0" equals the default and must still clash with
    // --sheet; columnsGiven does the same for "--columns 4".
    bool flat = false, sheet = false, frameGiven = false, columnsGiven = false;
    uint32_t scale = 1, columns = 4;
};

bool parse_int(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
    // Without this test an empty word would pass as 0, since strtoll would leave end on the
    // terminator.
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // A number followed by other characters, as in "12x", leaves end short of the terminator and
    // is refused; errno catches values too large for strtoll.
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// An empty string when the options are sound, else what is wrong with them.
std::string parse_options(const std::vector<std::string>& args, Options* o) {
    std::vector<std::string> positional;
    // Starts at 0, whereas parse_tool_args skips a command word: every element here is an option
    // or a file.
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        int64_t v = 0;
        if (a == "--flat") {
            o->flat = true;
        } else if (a == "--sheet") {
            o->sheet = true;
        } else if (a == "--frame" || a == "--view" || a == "--scale" || a == "--columns" ||
                   a == "--threads") {
            if (!hasValue)
                return a + " needs a value";
            const std::string& value = args[++i];
            std::string error;
            if (a == "--threads") {
                // Takes effect at once, before the remaining words have been checked.
                if (!zova_cli::apply_threads_option(value, &error))
                    return error;
            } else if (a == "--view") {
                if (!zova::parse_render_view(value, &o->view))
                    return "unknown view " + value;
            } else if (a == "--frame") {
                if (!parse_int(value, INT64_MIN + 1, INT64_MAX, &v))
                    return "--frame needs an integer, not " + value;
                o->frame = v;
                o->frameGiven = true;
            } else {
                // --scale and --columns share this branch and its range. The lower bound of 1
                // matters, as draw_sheet divides by the column count.
                if (!parse_int(value, 1, 64, &v))
                    return a + " needs an integer from 1 to 64, not " + value;
                (a == "--scale" ? o->scale : o->columns) = static_cast<uint32_t>(v);
                o->columnsGiven |= a == "--columns";
            }
        } else if (!a.empty() && a[0] == '-') {
            // A negative frame number does not get here, because --frame has already consumed it
            // as its value. A file whose name starts with a dash has to be written with a path,
            // such as ./-a.
            return "unknown option " + a;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2)
        return "needs FILE and OUT.png";
    // Conflicts are tested after the loop, so the order in which the options were given makes no
    // difference.
    if (o->sheet && o->frameGiven)
        return "--frame and --sheet exclude each other";
    if (o->columnsGiven && !o->sheet)
        return "--columns needs --sheet";
    o->input = positional[0];
    o->output = positional[1];
    return "";
}

// Frame k drawn and scaled; false with a message on stderr.
bool draw_frame(ZOVAreader* reader, uint64_t k, const Options& o, Picture* out) {
    // Belongs to the reader; this function only reads it and does not free it.
    const ZOVAframe* decoded = nullptr;
    ZOVAerror status = zova_reader_decode_frame(reader, k, &decoded);
    if (status != ZOVA_SUCCESS) {
        std::fprintf(stderr, "zova: frame %llu does not decode: %s\n",
                     static_cast<unsigned long long>(k), zova_get_error_string(status));
        return false;
    }
    const ZOVAframe& frame = *decoded;
    const zova::RenderSize size = zova::render_size(frame, o.view);
    // The scaled size is tested before any pixels are allocated: a side of 20000 at scale 64 would
    // be 1280000 and is refused. As the scale is at least 1, the unscaled sides are within the
    // limit too, so the casts to 32 bits below lose nothing.
    if (size.width * o.scale > kMaxSide || size.height * o.scale > kMaxSide) {
        std::fprintf(stderr, "zova: a picture of %llu x %llu pixels is too large for PNG\n",
                     static_cast<unsigned long long>(size.width * o.scale),
                     static_cast<unsigned long long>(size.height * o.scale));
        return false;
    }
    Picture picture(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
    status = zova::render_frame(frame, o.view, o.flat, picture.rgba.data());
    if (status != ZOVA_SUCCESS) {
        std::fprintf(stderr, "zova: frame %llu cannot be drawn: %s\n",
                     static_cast<unsigned long long>(k), zova_get_error_string(status));
        return false;
    }
    *out = o.scale == 1 ? std::move(picture) : scaled(picture, o.scale);
    return true;
}

// Up to kSheetFrames frames from the first to the last, evenly spaced.
std::vector<uint64_t> sheet_frames(uint64_t frameCount) {
    // With 100 frames n is 16 and the picks are i * 99 / 15 rounded down: 0, 6, 13, 19 and so on
    // up to 99. With 16 frames or fewer the formula yields each frame once. A single frame is
    // handled apart because n - 1 would be a zero divisor.
    const uint64_t n = std::min(frameCount, kSheetFrames);
    std::vector<uint64_t> frames;
    for (uint64_t i = 0; i < n; i++)
        frames.push_back(n == 1 ? 0 : i * (frameCount - 1) / (n - 1));
    return frames;
}

// frameCount must not be zero: the column count would become 0 and the row count would divide by
// it. render checks this before the call.
bool draw_sheet(ZOVAreader* reader, uint64_t frameCount, const Options& o, Picture* out) {
    const std::vector<uint64_t> frames = sheet_frames(frameCount);
    // Fewer frames than columns narrow the sheet instead of leaving empty columns.
    const uint32_t columns = std::min<uint32_t>(o.columns, static_cast<uint32_t>(frames.size()));
    // Rounds up, so a partly filled last row counts: 10 frames in 4 columns give 13 / 4 = 3 rows.
    const uint32_t rows = static_cast<uint32_t>((frames.size() + columns - 1) / columns);
    for (size_t i = 0; i < frames.size(); i++) {
        Picture cell;
        if (!draw_frame(reader, frames[i], o, &cell))
            return false;
        // Each cell is the picture with a strip for its number underneath, so the height is larger
        // than the picture's.
        const uint64_t cellW = cell.width, cellH = cell.height + number_strip_height();
        // The sheet can be sized only once a frame has been drawn. The first cell sets the size
        // for all, so the layout relies on later cells being as large.
        if (i == 0) {
            // One gap follows each cell and one more leads the row: 4 columns of 128 pixels make 4
            // * 132 + 4 = 532.
            const uint64_t w = columns * (cellW + kSheetGap) + kSheetGap;
            const uint64_t h = rows * (cellH + kSheetGap) + kSheetGap;
            if (w > kMaxSide || h > kMaxSide) {
                std::fprintf(stderr, "zova: a sheet of %llu x %llu pixels is too large for PNG\n",
                             static_cast<unsigned long long>(w),
                             static_cast<unsigned long long>(h));
                return false;
            }
            *out = Picture(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        }
        // Cells fill row by row. With 4 columns and cells 128 wide, i = 5 falls in column 1 of row
        // 1, at x = 4 + 132 = 136.
        const auto x = static_cast<uint32_t>(kSheetGap + (i % columns) * (cellW + kSheetGap));
        const auto y = static_cast<uint32_t>(kSheetGap + (i / columns) * (cellH + kSheetGap));
        paste(*out, cell, x, y);
        // Writes the frame's index in the file, not its place on the sheet, into the strip just
        // below the picture.
        draw_number(*out, frames[i], x, y + cell.height, cell.width);
    }
    return true;
}

int render(const std::vector<std::string>& args) {
    // Looked for before parsing, so help is printed even when other words are wrong or missing.
    for (const std::string& a : args)
        if (a == "-h" || a == "--help") {
            std::fputs(kRenderUsage, stdout);
            return 0;
        }
    Options o;
    const std::string problem = parse_options(args, &o);
    if (!problem.empty()) {
        std::fprintf(stderr, "zova render: %s\n%s", problem.c_str(), kRenderUsage);
        return 2;
    }
    const ReaderHandle reader = open_reader(o.input.c_str());
    if (!reader)
        return 1;
    const uint64_t frameCount = zova_cli::reader_info(reader.get()).frameCount;
    Picture picture;
    if (o.sheet) {
        if (frameCount == 0) {
            std::fprintf(stderr, "zova: %s has no frames\n", o.input.c_str());
            return 1;
        }
        if (!draw_sheet(reader.get(), frameCount, o, &picture))
            return 1;
    } else {
        // Of 100 frames, -1 becomes 99 and -100 becomes 0, while -101 becomes -1 and is refused
        // below. A file without frames refuses every number, and the message repeats the number as
        // typed.
        const int64_t k = o.frame < 0 ? o.frame + static_cast<int64_t>(frameCount) : o.frame;
        if (k < 0 || static_cast<uint64_t>(k) >= frameCount) {
            std::fprintf(stderr, "zova: frame %lld is past the end of %s (%llu frames)\n",
                         static_cast<long long>(o.frame), o.input.c_str(),
                         static_cast<unsigned long long>(frameCount));
            return 1;
        }
        if (!draw_frame(reader.get(), static_cast<uint64_t>(k), o, &picture))
            return 1;
    }
    std::string error;
    // Runs only once the picture is complete, so a frame that fails to decode or draw leaves the
    // output path untouched.
    if (!write_png(o.output, picture, &error)) {
        std::fprintf(stderr, "zova: cannot write %s: %s\n", o.output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int cmd_render(const std::vector<std::string>& args) {
    try {
        // Large pictures can exhaust memory. Unwinding out of render destroys the reader handle
        // before the message is printed; exceptions of other types pass through to the caller.
        return render(args);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zova: out of memory\n");
        return 1;
    }
}
