#include "PictureCost.h"

#include "Disk.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The tool itself, its libraries and the watermark or the font.
constexpr qint64 kToolBase = 40 * kMiB;
constexpr qint64 kBytesPerPixel = 14;
constexpr qint64 kCacheBytesPerPixel = 8;
// The policy's memory and map limits together: past them, pixels go to disk.
constexpr qint64 kPixelMemoryLimit = (256 + 512) * kMiB;
// What a tool whose pixels go through the disk cache holds besides its base:
// the decoder's and encoder's rows and the cache's buffers (a 100 MP
// panorama held 12-31 MiB), with room to spare.
constexpr qint64 kThroughDiskCache = 128 * kMiB;

// The time limit of a tool run (TPictureCost::TimeLimit).
constexpr std::chrono::minutes kTimeFloor(10);
constexpr std::chrono::milliseconds kTimePerMegapixel(3000);
constexpr std::chrono::milliseconds kGifTimePerMegapixel(30000);
constexpr qint64 kFramesCounted = 100;
constexpr qint64 kTimedPixelsMost = qint64(1) << 40;

QString Tr(const char *text)
{
    return QCoreApplication::translate("PictureCost", text);
}

} // namespace

TPictureCost EstimatePictureCost(const TPictureProbe &probe, qint64 fileSize)
{
    TPictureCost cost;
    qint64 pixels = qint64(probe.Pixels());
    if (pixels == 0)
        pixels = std::max<qint64>(0, fileSize);
    // An animation's or a document's frames are held all at once; their number
    // is not in the header, so such a file is taken to fill the limits.
    const qint64 pixelBytes = pixels * kBytesPerPixel;
    if (probe.ManyFrames || pixelBytes > kPixelMemoryLimit) {
        // Past the limits (about 57 MP: a panorama, a big scan) the tool
        // works through files in the temporary folder and holds little; the
        // frames of an animation or a document may fill the limits.
        cost.Alone = pixelBytes > kPixelMemoryLimit;
        cost.Memory = kToolBase + (cost.Alone && !probe.ManyFrames ? kThroughDiskCache : kPixelMemoryLimit);
        if (pixels * kCacheBytesPerPixel > kPixelMemoryLimit)
            cost.DiskCache = pixels * kCacheBytesPerPixel;
    } else {
        cost.Memory = kToolBase + pixelBytes;
    }
    // A mark turned into a wide or linear profile reads the photo once more
    // for that profile (a JPEG at an eighth of its size, other kinds whole);
    // blended in numbers of another gamma, it also takes a copy of the photo
    // and a mask of the mark's shape as large (measured: 12 MP of linear light
    // in 16 bits, 231 MB before, 481 MB with them).
    if (probe.WideRgbProfile && !probe.ManyFrames) {
        const qint64 pixelMemory = cost.Memory - kToolBase;
        if (probe.Format != TPictureProbe::TFormat::Jpeg)
            cost.Memory += pixelMemory;
        cost.Memory += std::min(2 * pixels * kCacheBytesPerPixel, pixelMemory);
    }
    // A PNG coded for HDR screens is blended on a copy of the photo, laid
    // back through a mask of the mark's shape as large (measured: 12 MP in
    // 16 bits, 141 MB as an ordinary PNG, 391 MB so).
    if (probe.Format == TPictureProbe::TFormat::Png && probe.HdrTransfer && !probe.ManyFrames)
        cost.Memory += std::min(2 * pixels * kCacheBytesPerPixel, cost.Memory - kToolBase);
    if (probe.Format == TPictureProbe::TFormat::Jpeg && probe.Progressive)
        cost.Memory += pixels * std::max(1, probe.Components) * 2;

    // Counted up to far past what the tools take (1,000 MP), so that no
    // product passes what the count holds.
    const qint64 timedPixels =
        std::clamp<qint64>(pixels, 0, kTimedPixelsMost) * (probe.ManyFrames ? kFramesCounted : 1);
    const std::chrono::milliseconds perMegapixel =
        probe.Format == TPictureProbe::TFormat::Gif ? kGifTimePerMegapixel : kTimePerMegapixel;
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(kTimeFloor).count() +
                           (timedPixels / 1000000 + 1) * (perMegapixel.count() / 1000);
    cost.TimeLimit = std::chrono::seconds(seconds);
    return cost;
}

bool RunsAlone(const TPictureCost &cost, qint64 budget)
{
    if (budget <= 0)
        return cost.Alone;
    return cost.Memory > budget;
}

TMachine ReadMachine()
{
    TMachine machine;
    machine.Processors = std::max(1, QThread::idealThreadCount());
    if (const int allowed = ProcessorsAllowed())
        machine.Processors = allowed;
    ReadMemory(&machine.MemoryAvailable, &machine.SwapFree);
    machine.OpenFilesLeft = OpenFilesLeft();
    return machine;
}

int ToolsAtOnce(int setting, const TMachine &machine)
{
    const int processors = std::max(1, machine.Processors);
    int count = setting >= 1 ? std::min(setting, processors * kToolsPerProcessor) : processors;
    if (machine.OpenFilesLeft >= 0)
        count = std::min(count, (machine.OpenFilesLeft - kFilesKept - kFilesStartingATool) / kFilesPerTool);
    return std::max(1, count);
}

qint64 MemoryBudget(const TMachine &machine)
{
    if (machine.MemoryAvailable <= 0)
        return 0;
    return machine.MemoryAvailable / 4 * 3;
}

QString PictureCostProblem(const TPictureCost &cost, const TMachine &machine, qint64 freeDisk,
                           const QString &temporaryFolder)
{
    const qint64 memory = machine.MemoryAvailable + machine.SwapFree;
    if (machine.MemoryAvailable > 0 && cost.Memory > memory)
        return Tr("the picture needs about %1 of memory to be marked, and %2 are available")
            .arg(ShownBytes(cost.Memory), ShownBytes(memory));
    if (cost.DiskCache > 0 && freeDisk >= 0 && cost.DiskCache > freeDisk)
        return Tr("the picture needs %1 free in %2 to be marked, and %3 are free")
            .arg(ShownBytes(cost.DiskCache), temporaryFolder, ShownBytes(freeDisk));
    return {};
}

QString ShownBytes(qint64 bytes)
{
    const double gigabytes = double(bytes) / 1e9;
    if (gigabytes >= 1)
        return Tr("%1 GB").arg(gigabytes, 0, 'f', 1);
    return Tr("%1 MB").arg(std::max<qint64>(1, (bytes + 500000) / 1000000));
}
