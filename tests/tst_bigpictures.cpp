// Panoramas and scans past the limits of the system's ImageMagick policy are
// marked, by both tools, through the batch as the window runs it; the tools'
// memory stays bounded while they do it (their pixels go to the disk cache).
// The inputs are big, so this test makes them once and runs few tools.

#include "RealToolHost.h"

#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// The picture at `path`, decoded at an eighth of its size (JPEG decodes that
// directly, without the whole picture in memory).
QImage EighthOf(const QString &path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid())
        return {};
    reader.setScaledSize(size / 8);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// The largest difference of any channel between `a` and `b` inside `box`.
int LargestDifference(const QImage &a, const QImage &b, const QRect &box)
{
    int largest = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// The largest resident memory of any child this process has waited for, in MiB.
long LargestChildMemoryMiB()
{
#ifdef Q_OS_UNIX
    rusage usage{};
    if (getrusage(RUSAGE_CHILDREN, &usage) == 0)
        return usage.ru_maxrss / 1024;
#endif
    return -1;
}

} // namespace

class TestBigPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void marksPanoramasAndScans_data();
    void marksPanoramasAndScans();
    void cleanupTestCase();

private:
    QString in(const QString &name = {}) const { return m_dir.filePath("in/" + name); }

    QTemporaryDir m_dir;
    QStringList m_timings;
};

void TestBigPictures::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(MissingTools(TRealToolHost::ToolFolder()).isEmpty(), "the image tools are not beside the tests");
    QDir(m_dir.path()).mkpath("in");
    QImageReader::setAllocationLimit(0);

    // Smooth pictures at a low quality are quick to make; the tools still have
    // to decode, mark and encode every pixel of them.
    const struct
    {
        const char *name, *size, *fill, *quality;
    } pictures[] = {
        {"photo-12mp.jpg", "4000x3000", "gradient:#9ab8d8-#5a7050", "85"},
        {"panorama-20000x5000.jpg", "20000x5000", "gradient:#9ab8d8-#5a7050", "30"},
        {"scan-150mp.jpg", "15000x10000", "gradient:#f4f2ea-#d8d4c8", "30"},
    };
    for (const auto &picture : pictures) {
        QByteArray errors;
        QCOMPARE(
            RunRealTool("convert",
                        {"-size", picture.size, picture.fill, "-quality", picture.quality, in(picture.name)},
                        &errors),
            0);
    }
    // A mark big enough to show at an eighth of the panorama's size.
    QImage mark(1600, 800, QImage::Format_ARGB32);
    mark.fill(QColor(220, 0, 0, 255));
    QVERIFY(mark.save(m_dir.filePath("mark.png")));
}

void TestBigPictures::marksPanoramasAndScans_data()
{
    QTest::addColumn<bool>("image");
    QTest::newRow("picture watermark") << true;
    QTest::newRow("text watermark") << false;
}

void TestBigPictures::marksPanoramasAndScans()
{
    QFETCH(bool, image);
    const QString out = m_dir.filePath(image ? "out-picture" : "out-text");
    QVERIFY(QDir().mkpath(out));

    TWatermarkJob job;
    job.DestinationFolder = QDir::toNativeSeparators(out);
    job.Kind = image ? TWatermarkKind::Image : TWatermarkKind::Text;
    job.Opacity = 60;
    job.ImagePath = m_dir.filePath("mark.png");
    job.Text = QStringLiteral("WWWWWW");
    job.Position = QStringLiteral("Center");

    // One batch per picture, so each one's time can be set against the photo's.
    qint64 photoTime = 0;
    for (const QString name : {"photo-12mp.jpg", "panorama-20000x5000.jpg", "scan-150mp.jpg"}) {
        TRealToolHost host(job);
        QElapsedTimer timer;
        timer.start();
        const TBatchReport report = RunBatch(host, QDir::toNativeSeparators(m_dir.filePath("in")),
                                             {{name, true, {}}}, TRealToolHost::ToolFolder());
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(report.Failed.isEmpty(), qPrintable(DetailBatch(report)));
        QCOMPARE(report.Done, 1);
        if (photoTime == 0)
            photoTime = std::max<qint64>(elapsed, 1);
        else
            m_timings << QStringLiteral("%1, %2: %3 x the 12 MP photo's time")
                             .arg(name, image ? "picture" : "text")
                             .arg(double(elapsed) / photoTime, 0, 'f', 1);

        // The copy is whole, and differs from the original where the mark is
        // and only there.
        const QImage before = EighthOf(in(name));
        const QImage after = EighthOf(out + "/" + name);
        QVERIFY(!before.isNull());
        QCOMPARE(QImageReader(out + "/" + name).size(), QImageReader(in(name)).size());
        QCOMPARE(after.size(), before.size());
        const QPoint middle = before.rect().center();
        const QRect markBox(middle - QPoint(8, 3), QSize(16, 6));
        const QRect corner(QPoint(0, 0), QSize(40, 40));
        const QRect farCorner(before.rect().bottomRight() - QPoint(39, 39), QSize(40, 40));
        const int inMark = LargestDifference(before, after, markBox);
        const int away =
            std::max(LargestDifference(before, after, corner), LargestDifference(before, after, farCorner));
        QVERIFY2(inMark > 20 && away < 8,
                 qPrintable(QStringLiteral("%1: difference %2 at the mark, %3 away from it")
                                .arg(name)
                                .arg(inMark)
                                .arg(away)));
    }
    const long memory = LargestChildMemoryMiB();
    m_timings << QStringLiteral("largest resident memory of a tool so far: %1 MiB").arg(memory);
    // Held in memory, a 150 MP picture alone takes 1,200 MB (8 bytes a pixel).
    QVERIFY2(memory < 1024, qPrintable(QStringLiteral("a tool took %1 MiB").arg(memory)));
}

void TestBigPictures::cleanupTestCase()
{
    for (const QString &line : std::as_const(m_timings))
        qInfo().noquote() << line;
}

QTEST_GUILESS_MAIN(TestBigPictures)
#include "tst_bigpictures.moc"
