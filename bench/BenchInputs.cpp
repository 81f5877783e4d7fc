/*
 * Generates the benchmark's input files: photographs in three sizes, a watermark picture, a folder
 * of mixed small files and a folder with many copies of one photograph. BenchFolders only works
 * out the paths; MakeInputs creates the folders and fills them, stopping at the first failure with
 * a reason. The copies are made from the first photograph of the Web set, so that set has to be
 * written before them. Random choices come from generators with fixed seeds, and each photograph
 * has its own, so sharing the work among threads does not change the pictures.
 */
#include "BenchInputs.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Small, fast and repeatable: the same photographs on every run.
class TRandom
{
public:
    // The multiplication moves neighbouring seeds, such as those of consecutive photographs, far
    // apart. The 1 keeps seed 0 from giving a zero state, which the shifts in Next could never
    // leave.
    explicit TRandom(quint64 seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}

    quint32 Next()
    {
        // The order and sizes of these shifts fix the sequence; changing them changes every
        // generated input.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return quint32(m_state >> 16);
    }
    // Both ends are included: Range(0, 3) takes the remainder by 4 and gives 0 to 3. `low` must
    // not exceed `high`; high = low - 1 would divide by zero.
    int Range(int low, int high) { return low + int(Next() % quint32(high - low + 1)); }
    // 24 bits divided by 2 to the 24th: from 0 up to, but not including, 1.
    double Unit() { return (Next() & 0xFFFFFF) / double(0x1000000); }
    QColor Colour(int alpha = 255) { return QColor(Range(0, 255), Range(0, 255), Range(0, 255), alpha); }

private:
    quint64 m_state;
};

// A picture with the texture of a photograph as far as a JPEG coder is
// concerned: broad gradients, shapes with soft and hard edges, and grain.
QImage MakePhoto(QSize size, quint64 seed)
{
    TRandom random(seed);
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width();
    const int h = size.height();
    {
        // The painter lives in its own block so that it has finished before the grain loop writes
        // to the pixels directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);

        // The start and end have different x positions, so the gradient usually runs at a slant.
        // Its middle stop lies between 0.45 and 0.55. Filling the whole rectangle also matters
        // because a new QImage holds undefined pixels.
        QLinearGradient sky(random.Range(0, w), 0, random.Range(0, w), h);
        sky.setColorAt(0, random.Colour());
        sky.setColorAt(0.45 + 0.1 * random.Unit(), random.Colour());
        sky.setColorAt(1, random.Colour());
        painter.fillRect(image.rect(), sky);

        const int shapes = random.Range(25, 45);
        for (int i = 0; i < shapes; ++i) {
            // Centres may lie a tenth of the size outside, so that some shapes are cut by the
            // border. At width 640, cx runs from -64 to 704 and rx from 16 to 160.
            const int cx = random.Range(-w / 10, w + w / 10);
            const int cy = random.Range(-h / 10, h + h / 10);
            const int rx = random.Range(w / 40, w / 4);
            const int ry = random.Range(h / 40, h / 4);
            // About one shape in three gets an outline, 1 to 5 pixels wide at width 640.
            painter.setPen(random.Range(0, 2) == 0 ? QPen(random.Colour(), random.Range(1, w / 200 + 2))
                                                   : QPen(Qt::NoPen));
            switch (random.Range(0, 3)) {
            case 0: {
                // Fades to full transparency at the longer radius, so the glow has a soft edge
                // along that axis and a harder one along the shorter.
                QRadialGradient glow(cx, cy, std::max(rx, ry));
                glow.setColorAt(0, random.Colour(random.Range(120, 255)));
                glow.setColorAt(1, random.Colour(0));
                painter.setBrush(glow);
                painter.drawEllipse(QPoint(cx, cy), rx, ry);
                break;
            }
            case 1:
                painter.setBrush(random.Colour(random.Range(60, 230)));
                painter.drawRect(cx - rx, cy - ry, 2 * rx, 2 * ry);
                break;
            case 2: {
                QPainterPath path;
                path.moveTo(cx, cy);
                // Five random corners plus the centre make a closed shape whose sides may cross.
                for (int k = 0; k < 5; ++k)
                    path.lineTo(cx + random.Range(-rx, rx), cy + random.Range(-ry, ry));
                path.closeSubpath();
                painter.setBrush(random.Colour(random.Range(80, 255)));
                painter.drawPath(path);
                break;
            }
            default: {
                QLinearGradient band(cx - rx, cy, cx + rx, cy + ry);
                band.setColorAt(0, random.Colour(200));
                band.setColorAt(1, random.Colour(40));
                painter.setBrush(band);
                painter.drawEllipse(QPoint(cx, cy), rx, ry);
                break;
            }
            }
        }
    }
    // Sensor grain, a little stronger in the dark parts.
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 n = random.Next();
            const QRgb p = line[x];
            // Black gets 10 + 255 / 16 = 25, white gets 10.
            const int grain = 10 + (255 - qGray(p)) / 16;
            // With grain 10 the remainder by 21 is 0 to 20, so the value moves by -10 to 10 and is
            // then clamped to a byte. One random number serves all three channels through
            // different shifts.
            auto jitter = [&](int value, int shift) {
                return std::clamp(value + int((n >> shift) % quint32(2 * grain + 1)) - grain, 0, 255);
            };
            line[x] = qRgb(jitter(qRed(p), 0), jitter(qGreen(p), 8), jitter(qBlue(p), 16));
        }
    }
    return image;
}

// Up to four threads share the photographs. Photograph i uses seedBase + i whichever thread draws
// it, and `error` is written by the calling thread after the others have ended.
bool MakePhotoSet(const QString &folder, QSize size, int count, quint64 seedBase, QString *error)
{
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // The atomic increment gives each index to one thread. After a failed save no new
        // photograph is begun, but those under way are finished.
        for (int i = next++; i < count && !failed; i = next++) {
            const QImage photo = MakePhoto(size, seedBase + quint64(i));
            // Index 0 becomes photo_001.jpg, the name MakeInputs copies from.
            const QString name =
                QStringLiteral("%1/photo_%2.jpg").arg(folder).arg(i + 1, 3, 10, QLatin1Char('0'));
            if (!photo.save(name, "JPEG", 90))
                failed = true;
        }
    };
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1; 16
    // cores still give 4 threads.
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t)
        threads.emplace_back(work);
    // The threads use this function's locals by reference, so they must all be joined before it
    // reads `failed` and returns.
    for (std::thread &thread : threads)
        thread.join();
    if (failed)
        *error = QStringLiteral("could not write the photographs in %1").arg(folder);
    return !failed;
}

bool MakeMark(const QString &path)
{
    QImage mark(800, 300, QImage::Format_ARGB32_Premultiplied);
    // A new image has undefined contents; this makes what lies outside the drawn shapes fully
    // transparent.
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 30, 60, 200), 6));
    painter.setBrush(QColor(255, 255, 255, 110));
    painter.drawRoundedRect(QRectF(8, 8, 784, 284), 40, 40);
    painter.setBrush(QColor(70, 99, 158, 170));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(140, 150), 95, 95);
    // No family is named, so the lettering depends on the machine's default font.
    QFont font;
    font.setPixelSize(130);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(10, 10, 10, 220));
    painter.drawText(QRectF(250, 0, 540, 300), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("TSLY"));
    // Painting must be finished before the image is saved.
    painter.end();
    return mark.save(path, "PNG");
}

bool MakeManyFiles(const QString &folder, int count)
{
    static const char *const kStems[] = {"IMG_",   "scan ",    "Report-", "holiday photo ", "notes_",
                                         "track ", "Invoice ", "DSC",     "draft v",        "backup-"};
    static const char *const kSuffixes[] = {"jpg", "JPG",  "png", "txt", "pdf", "docx", "xlsx", "mp3",
                                            "zip", "html", "cpp", "gif", "tif", "json", "csv",  "mov"};
    // The fixed seed gives the same suffixes and sizes each time.
    TRandom random(7);
    for (int i = 0; i < count; ++i) {
        // The number keeps names apart when the stems repeat: i = 0 starts with "IMG_1." and i =
        // 10 with "IMG_11.". The 10 and the 15 must follow the lengths of the two tables.
        const QString name = QStringLiteral("%1/%2%3.%4")
                                 .arg(folder, QLatin1String(kStems[i % 10]))
                                 .arg(i + 1)
                                 .arg(QLatin1String(kSuffixes[random.Range(0, 15)]));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // 16 to 400 copies of one letter: the suffix is just part of the name, and a .jpg here
        // holds no picture.
        file.write(QByteArray(random.Range(16, 400), char('a' + i % 26)));
    }
    return true;
}

} // namespace

// Touches nothing on disk. The paths are absolute, so they still hold after the current folder is
// changed.
TBenchFolders BenchFolders(const QString &root)
{
    const QDir dir(root);
    TBenchFolders folders;
    folders.Root = dir.absolutePath();
    folders.Small = dir.absoluteFilePath(QStringLiteral("photos-2mp"));
    folders.Large = dir.absoluteFilePath(QStringLiteral("photos-12mp"));
    folders.Web = dir.absoluteFilePath(QStringLiteral("photos-640x480"));
    folders.Chosen = dir.absoluteFilePath(QStringLiteral("many-photos"));
    folders.Mark = dir.absoluteFilePath(QStringLiteral("mark.png"));
    folders.Many = dir.absoluteFilePath(QStringLiteral("many-files"));
    folders.Empty = dir.absoluteFilePath(QStringLiteral("empty"));
    folders.Output = dir.absoluteFilePath(QStringLiteral("out"));
    folders.Start = dir.absoluteFilePath(QStringLiteral("start"));
    return folders;
}

bool MakeInputs(const TBenchFolders &folders, const TInputCounts &counts, QString *error)
{
    // Folders that already exist are accepted, and the files in them are not cleared.
    for (const QString &folder : {folders.Small, folders.Large, folders.Web, folders.Chosen, folders.Many,
                                  folders.Empty, folders.Output, folders.Start}) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("could not make %1").arg(folder);
            return false;
        }
    }
    if (!MakeMark(folders.Mark)) {
        *error = QStringLiteral("could not write %1").arg(folders.Mark);
        return false;
    }
    if (!MakeManyFiles(folders.Many, counts.ManyFiles)) {
        *error = QStringLiteral("could not write the files in %1").arg(folders.Many);
        return false;
    }
    // The seed bases lie 1000 apart, so the sets share no seed while each of the first two has at
    // most 1000 photographs. The first set that fails stops the rest and has already filled in
    // `error`.
    if (!MakePhotoSet(folders.Small, kSmallPhoto, counts.PhotosPerSize, 1000, error) ||
        !MakePhotoSet(folders.Large, kLargePhoto, counts.PhotosPerSize, 2000, error) ||
        !MakePhotoSet(folders.Web, kWebPhoto, 2 * counts.PhotosPerSize, 3000, error))
        return false;
    // One photo many times over: what matters is how many are selected.
    const QString one = QDir(folders.Web).filePath(QStringLiteral("photo_001.jpg"));
    // Copying needs at least one Web photograph, and QFile::copy refuses to overwrite, so the
    // folder must not yet hold these names. They have five digits, beginning with photo_00001.jpg.
    for (int i = 0; i < counts.ManyFiles; ++i) {
        if (!QFile::copy(
                one,
                QStringLiteral("%1/photo_%2.jpg").arg(folders.Chosen).arg(i + 1, 5, 10, QLatin1Char('0')))) {
            *error = QStringLiteral("could not write the photographs in %1").arg(folders.Chosen);
            return false;
        }
    }
    return true;
}
