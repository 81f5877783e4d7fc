// What a picture costs, told from its header before any tool runs: the sizes
// the probe reads from real files, the estimate, and the refusal of a picture
// that asks for more than the machine has, through the batch with the real
// tools.

#include "Batch.h"
#include "PictureCost.h"
#include "PictureProbe.h"
#include "ProbeFile.h"
#include "RealToolHost.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kPictures = QStringLiteral(TESSALY_TEST_DATA "/pictures/");
constexpr qint64 kGB = 1000LL * 1000 * 1000;

// The start of a JPEG that declares `width` x `height` in a frame header of
// kind `marker` (0xC0 baseline, 0xC2 progressive) with `components`, and holds
// no picture at all.
QByteArray JpegHeader(int marker, quint16 width, quint16 height, int components)
{
    QByteArray bytes("\xFF\xD8", 2);
    bytes += char(0xFF);
    bytes += char(marker);
    const int length = 8 + 3 * components;
    bytes += char(length >> 8);
    bytes += char(length & 0xFF);
    bytes += char(8);
    bytes += char(height >> 8);
    bytes += char(height & 0xFF);
    bytes += char(width >> 8);
    bytes += char(width & 0xFF);
    bytes += char(components);
    for (int i = 0; i < components; ++i)
        bytes += QByteArray::fromHex("011100").replace(0, 1, QByteArray(1, char(i + 1)));
    bytes += QByteArray("\xFF\xD9", 2);
    return bytes;
}

// A PNG of `width` x `height` declared in its header, and no picture data.
QByteArray PngHeader(quint32 width, quint32 height)
{
    QByteArray bytes("\x89PNG\r\n\x1A\n", 8);
    QByteArray header(4, '\0');
    header[3] = 13;
    header += "IHDR";
    for (quint32 value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header += char((value >> shift) & 0xFF);
    }
    header += QByteArray::fromHex("0806000000"); // 8 bits, RGBA
    header += QByteArray(4, '\0');               // the CRC, unchecked by the probe
    return bytes + header;
}

// A GIF of `width` x `height` declared on its logical screen, looping its
// pictures when `animated`, and holding none.
QByteArray GifHeader(quint16 width, quint16 height, bool animated)
{
    QByteArray bytes("GIF89a");
    for (quint16 value : {width, height}) {
        bytes += char(value & 0xFF);
        bytes += char(value >> 8);
    }
    bytes += QByteArray(3, '\0'); // no colour table
    if (animated)
        bytes += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    return bytes + QByteArray(1, ';');
}

} // namespace

class TestPictureCost : public QObject
{
    Q_OBJECT

private slots:
    void probeReadsTheSize_data();
    void probeReadsTheSize();
    void estimate_data();
    void estimate();
    void runsAlone_data();
    void runsAlone();
    void problems_data();
    void problems();
    void machineAndToolsAtOnce();
    void batchRefusesWhatTheMachineCannotHold();
};

void TestPictureCost::probeReadsTheSize_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    QTest::addColumn<int>("components");

    // As stored: the rotated photo's header gives its sideways size.
    QTest::newRow("JPEG") << "video.jpg" << 150u << 103u << 3;
    QTest::newRow("JPEG, stored sideways") << "camera-rotated.jpg" << 640u << 428u << 3;
    QTest::newRow("CMYK JPEG") << "video-cmyk.jpg" << 150u << 103u << 4;
    QTest::newRow("GIF screen") << "party-offsets.gif" << 660u << 666u << 3;
    QTest::newRow("animated WebP") << "aero.webp" << 350u << 189u << 4;
    QTest::newRow("PNG") << "wizard-offset.png" << 489u << 505u << 3;
    QTest::newRow("TIFF, first page") << "video-pages.tif" << 150u << 103u << 3;
    QTest::newRow("fax TIFF") << "gopher-g4.tif" << 153u << 55u << 1;
}

void TestPictureCost::probeReadsTheSize()
{
    QFETCH(QString, file);
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    QFETCH(int, components);
    const TPictureProbe probe = ProbePicture(kPictures + file);
    QCOMPARE(probe.Width, width);
    QCOMPARE(probe.Height, height);
    QCOMPARE(probe.Components, components);
}

void TestPictureCost::estimate_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("leastMemory");
    QTest::addColumn<qint64>("mostMemory");
    QTest::addColumn<qint64>("diskCache");
    QTest::addColumn<bool>("alone");
    // The tool's time limit, in minutes: far past what the picture takes
    // (seconds for a 12 MP photo, a few minutes for 1,000 MP, for a GIF of
    // 25 MP, or for one of a hundred frames), never a matter of seconds.
    QTest::addColumn<double>("leastMinutes");
    QTest::addColumn<double>("mostMinutes");

    constexpr qint64 MiB = 1024 * 1024;
    // A 12 MP photo took about 175 MB with these tools, a 48 MP one 670 MB.
    QTest::newRow("12 MP photo") << JpegHeader(0xC0, 4000, 3000, 3) << qint64(0) << 150 * MiB << 220 * MiB
                                 << qint64(0) << false << 10.0 << 12.0;
    QTest::newRow("48 MP photo") << JpegHeader(0xC0, 8000, 6000, 3) << qint64(0) << 600 * MiB << 900 * MiB
                                 << qint64(0) << false << 12.0 << 13.0;
    // Past the policy's memory limits the pixels go through the disk cache,
    // and the tool holds little memory (a 100 MP panorama held 12-31 MiB).
    QTest::newRow("150 MP scan") << JpegHeader(0xC0, 15000, 10000, 3) << qint64(0) << 100 * MiB << 250 * MiB
                                 << qint64(15000) * 10000 * 8 << true << 17.0 << 18.0;
    // A progressive JPEG also holds every coefficient: 22,500 x 33,300 took
    // 4.4 GB.
    QTest::newRow("progressive giant") << JpegHeader(0xC2, 22500, 33300, 3) << qint64(0) << 4 * kGB << 6 * kGB
                                       << qint64(22500) * 33300 * 8 << true << 47.0 << 48.0;
    QTest::newRow("983 MP PNG of 117 KB") << PngHeader(65535, 15000) << qint64(117000) << 100 * MiB
                                          << 250 * MiB << qint64(65535) * 15000 * 8 << true << 59.0 << 60.0;
    // A 20,000 x 5,000 panorama passes the memory limits, though its disk
    // cache would still fit in them.
    QTest::newRow("100 MP panorama") << JpegHeader(0xC0, 20000, 5000, 3) << qint64(0) << 100 * MiB << 250 * MiB
                                     << qint64(0) << true << 15.0 << 15.1;
    // A GIF's writer reduces its colours, ten times slower by the pixel.
    QTest::newRow("25 MP GIF") << GifHeader(5000, 5000, false) << qint64(0) << 350 * MiB << 450 * MiB
                               << qint64(0) << false << 23.0 << 23.1;
    // An animation's frames are not counted in its header: a hundred are.
    QTest::newRow("animated GIF") << GifHeader(500, 500, true) << qint64(0) << 800 * MiB << 820 * MiB
                                  << qint64(0) << false << 23.0 << 23.1;
    // A header that says nothing: the file's bytes stand for its pixels.
    QTest::newRow("unknown, small") << QByteArray("BM") << qint64(3 * 1000 * 1000) << 40 * MiB << 100 * MiB
                                    << qint64(0) << false << 10.0 << 10.5;
    QTest::newRow("empty file") << QByteArray() << qint64(0) << qint64(1) << 50 * MiB << qint64(0) << false
                                << 10.0 << 10.5;
}

void TestPictureCost::estimate()
{
    QFETCH(QByteArray, header);
    QFETCH(qint64, fileSize);
    QFETCH(qint64, leastMemory);
    QFETCH(qint64, mostMemory);
    QFETCH(qint64, diskCache);
    QFETCH(bool, alone);
    QFETCH(double, leastMinutes);
    QFETCH(double, mostMinutes);
    QBuffer buffer(&header);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const TPictureCost cost = EstimatePictureCost(ProbePicture(buffer), fileSize);
    QVERIFY2(cost.Memory >= leastMemory && cost.Memory <= mostMemory,
             qPrintable(QString::number(cost.Memory)));
    QCOMPARE(cost.DiskCache, diskCache);
    QCOMPARE(cost.Alone, alone);
    const double minutes = cost.TimeLimit.count() / 60000.0;
    QVERIFY2(minutes >= leastMinutes && minutes <= mostMinutes, qPrintable(QString::number(minutes)));
}

void TestPictureCost::runsAlone_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("alone");

    const QByteArray panorama = JpegHeader(0xC0, 20000, 5000, 3);
    const QByteArray photo = JpegHeader(0xC0, 4000, 3000, 3);
    constexpr qint64 MiB = 1024 * 1024;
    // A panorama beside other photos where the machine has the memory, alone
    // where it has not, and alone where its memory is not known.
    QTest::newRow("panorama, 6 GB budget") << panorama << 6 * kGB << false;
    QTest::newRow("panorama, budget unknown") << panorama << qint64(0) << true;
    QTest::newRow("panorama past the budget") << panorama << 100 * MiB << true;
    QTest::newRow("photo, 6 GB budget") << photo << 6 * kGB << false;
    QTest::newRow("photo, budget unknown") << photo << qint64(0) << false;
    QTest::newRow("photo past the budget") << photo << 120 * MiB << true;
    // A progressive giant holds its coefficients whatever the disk cache.
    QTest::newRow("progressive giant, 3 GB budget") << JpegHeader(0xC2, 22500, 33300, 3) << 3 * kGB << true;
}

void TestPictureCost::runsAlone()
{
    QFETCH(QByteArray, header);
    QFETCH(qint64, budget);
    QFETCH(bool, alone);
    QBuffer buffer(&header);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(RunsAlone(EstimatePictureCost(ProbePicture(buffer), 0), budget), alone);
}

void TestPictureCost::problems_data()
{
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<qint64>("disk");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("freeDisk");
    QTest::addColumn<QString>("problem");

    QTest::newRow("fits") << 2 * kGB << qint64(0) << 8 * kGB << 1 * kGB << QString();
    QTest::newRow("memory unknown") << 30 * kGB << qint64(0) << qint64(0) << 1 * kGB << QString();
    QTest::newRow("too little memory")
        << 30 * kGB << qint64(0) << 8 * kGB << 100 * kGB
        << "the picture needs about 30.0 GB of memory to be marked, and 8.0 GB are available";
    QTest::newRow("too little disk")
        << 1 * kGB << qint64(7'900'000'000) << 8 * kGB << qint64(2'100'000'000)
        << "the picture needs 7.9 GB free in /tmp to be marked, and 2.1 GB are free";
    QTest::newRow("disk unknown") << 1 * kGB << 8 * kGB << 8 * kGB << qint64(-1) << QString();
}

void TestPictureCost::problems()
{
    QFETCH(qint64, memory);
    QFETCH(qint64, disk);
    QFETCH(qint64, available);
    QFETCH(qint64, freeDisk);
    QFETCH(QString, problem);
    TPictureCost cost;
    cost.Memory = memory;
    cost.DiskCache = disk;
    TMachine machine;
    machine.MemoryAvailable = available;
    QCOMPARE(PictureCostProblem(cost, machine, freeDisk, QStringLiteral("/tmp")), problem);
}

void TestPictureCost::machineAndToolsAtOnce()
{
    const TMachine machine = ReadMachine();
    QVERIFY(machine.Processors >= 1);
    QVERIFY(machine.Processors <= QThread::idealThreadCount());
#ifdef Q_OS_LINUX
    QVERIFY(machine.MemoryAvailable > 0);
#endif
    TMachine four;
    four.Processors = 4;
    QCOMPARE(ToolsAtOnce(0, four), 4);  // automatic: one a processor
    QCOMPARE(ToolsAtOnce(1, four), 1);  // one after another
    QCOMPARE(ToolsAtOnce(8, four), 8);  // the user's number
    QCOMPARE(ToolsAtOnce(-3, four), 4); // nonsense counts as automatic
    // Whatever the setting: four a processor at most, and as many as the
    // files the program may still open leave room for, one at least.
    QCOMPARE(ToolsAtOnce(999999, four), 4 * kToolsPerProcessor);
    TMachine fewFiles = four;
    fewFiles.OpenFilesLeft = kFilesKept + kFilesStartingATool + 3 * kFilesPerTool;
    QCOMPARE(ToolsAtOnce(999999, fewFiles), 3);
    QCOMPARE(ToolsAtOnce(0, fewFiles), 3);
    QCOMPARE(ToolsAtOnce(2, fewFiles), 2);
    fewFiles.OpenFilesLeft = 5;
    QCOMPARE(ToolsAtOnce(8, fewFiles), 1);
    four.MemoryAvailable = 8 * kGB;
    QCOMPARE(MemoryBudget(four), 6 * kGB);
}

void TestPictureCost::batchRefusesWhatTheMachineCannotHold()
{
    // A progressive CMYK JPEG that declares 65,535 x 65,535 pixels: its
    // coefficients alone would take 34 GB. Refused in plain words before the
    // tool runs, with nothing written; the photo beside it is marked.
    const qint64 need = qint64(65535) * 65535 * 4 * 2;
    const TMachine machine = ReadMachine();
    if (machine.MemoryAvailable <= 0 || machine.MemoryAvailable + machine.SwapFree >= need)
        QSKIP("this machine could hold the picture");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkpath("in");
    QDir(dir.path()).mkpath("out");
    writeBytes(dir.filePath("in/giant.jpg"), JpegHeader(0xC2, 65535, 65535, 4));
    QVERIFY(QFile::copy(kPictures + "video.jpg", dir.filePath("in/photo.jpg")));

    TWatermarkJob job;
    job.Kind = TWatermarkKind::Text;
    job.Text = QStringLiteral("Tessaly");
    job.DestinationFolder = QDir::toNativeSeparators(dir.filePath("out"));
    job.Position = QStringLiteral("Center");
    TRealToolHost host(job);
    const QList<TListedName> entries = {{QStringLiteral("giant.jpg"), true, {}},
                                        {QStringLiteral("photo.jpg"), true, {}}};
    const TBatchReport report =
        RunBatch(host, QDir::toNativeSeparators(dir.filePath("in")), entries, TRealToolHost::ToolFolder());
    QCOMPARE(report.Done, 1);
    QCOMPARE(report.Failed.size(), 1);
    QCOMPARE(report.Failed.first().Name, QStringLiteral("giant.jpg"));
    QCOMPARE(report.Failed.first().Cause, TFailureCause::TooBig);
    QVERIFY2(
        report.Failed.first().Reason.contains(QRegularExpression(
            "^the picture needs about 3[0-9.]+ GB of memory to be marked, and [0-9.]+ GB are available$")),
        qPrintable(report.Failed.first().Reason));
    QCOMPARE(EverythingIn(dir.filePath("out")), QStringList{"photo.jpg"});
}

QTEST_MAIN(TestPictureCost)
#include "tst_picturecost.moc"
