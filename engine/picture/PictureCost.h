#pragma once

#include "PictureProbe.h"

#include <QString>
#include <QtGlobal>

#include <chrono>

// What one tool run costs the machine, told from the picture's header before
// it runs, and how many runs the machine can take at once.
//
// Measured with this ImageMagick (Q16) and the program's policy: a picture
// takes about 14 bytes a pixel of memory (its pixels at 8 bytes, the
// decoder's and encoder's rows, the blend) until its pixels pass the
// policy's memory and map limits; from there they go to the disk cache in the
// temporary folder at 8 bytes a pixel and the memory stays near those limits.
// A progressive JPEG's decoder also holds every coefficient of the whole
// picture, outside any limit: width x height x components x 2 bytes.
struct TPictureCost
{
    qint64 Memory = 0;    // bytes of memory the tool is expected to take at its peak
    qint64 DiskCache = 0; // bytes of the temporary folder its pixel cache is expected to take
    // Its pixels pass the policy's memory limits (a panorama, a big scan):
    // they go through the disk cache, and the tool holds little memory.
    bool Alone = false;
    // How long its tool may run before it is taken to hang (a source that
    // never ends, a share that stopped answering) and is ended: a few
    // minutes and time by the megapixel, far more than such a picture takes.
    //
    // Measured with one thread per tool on a fast machine: about 0.02 s a
    // megapixel for a JPEG (0.016 s through the disk cache at 500 MP),
    // 0.15 s for a PNG, 0.35 s for a palette PNG, 0.73 s for the frames of an
    // animated GIF and 2.5 s for a GIF of 100 MP in many colours, which the
    // writer reduces to 256. The limit gives 10 minutes, then 3 s a
    // megapixel (30 s for a GIF), counting 100 frames for a file of many.
    std::chrono::milliseconds TimeLimit{0};
};

// Whether a picture of `cost` runs with no other tool beside it: when its
// memory alone passes `budget` (see MemoryBudget), or when the budget is not
// known (0) and its pixels pass the policy's limits. Any other picture runs
// beside others as far as the memory in flight stays within the budget.
bool RunsAlone(const TPictureCost &cost, qint64 budget);

// `fileSize` stands in for the number of pixels where the header does not
// give the size: a picture stored without compression has fewer pixels than
// bytes.
TPictureCost EstimatePictureCost(const TPictureProbe &probe, qint64 fileSize);

// What the machine offers the batch, read when it starts.
struct TMachine
{
    int Processors = 1;         // the processors this program may run on
    qint64 MemoryAvailable = 0; // bytes the system can give without swapping; 0 when unknown
    qint64 SwapFree = 0;        // bytes of free swap
    // How many more files the program may open (see OpenFilesLeft); -1
    // when the system sets no limit.
    int OpenFilesLeft = -1;
};

TMachine ReadMachine();

// How many tools the batch runs at once: `setting` when it is 1 or more,
// otherwise one a processor; whatever the setting, no more than
// kToolsPerProcessor a processor (past one a processor, more only help while
// tools wait on a slow disk or share), no more than the files the program may
// still open leave room for, and at least one.
int ToolsAtOnce(int setting, const TMachine &machine);

// The files one tool run holds open in this program while it runs (its error
// file, the descriptor that tells its end, its run folder: three, and one
// spare), those a tool's start opens for a moment besides (the pipe that
// tells it started, its standard input, output and error files), and those
// the program keeps for its own work while tools run (the window, a source's
// header, the folders, the copy being put in place).
inline constexpr int kFilesPerTool = 4;
inline constexpr int kFilesStartingATool = 5;
inline constexpr int kFilesKept = 32;
// The most tools a processor runs at once.
inline constexpr int kToolsPerProcessor = 4;

// The memory the tools in flight may take together: a share of what is
// available, so the system, the window and the file cache keep the rest.
qint64 MemoryBudget(const TMachine &machine);

// Why a picture of `cost` cannot be marked on this machine, or empty: it
// needs more memory than the machine has, or more space than `freeDisk` in
// the temporary folder `temporaryFolder` (as the user reads it) for its
// pixel cache. `freeDisk` below 0 means unknown.
QString PictureCostProblem(const TPictureCost &cost, const TMachine &machine, qint64 freeDisk,
                           const QString &temporaryFolder);

// A number of bytes as the user reads it: "7.9 GB", "512 MB".
QString ShownBytes(qint64 bytes);
