// What a Yes to a question of the batch covers, through the real window with
// the real image tools (the stand-in tool where the test must act while a tool
// runs): never the watermark picture, never a copy the batch has just made,
// only the originals it was asked about, and each file once however many
// spellings of its name lead to it on a file system that ignores case.

#include "CaseFoldingMount.h"
#include "Prompts.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString kBin = QStringLiteral(TESSALY_BIN_DIR);

void savePicture(const QString &path, QColor color)
{
    QImage image(QSize(40, 30), QImage::Format_RGB32);
    image.fill(color);
    QVERIFY2(image.save(path, path.endsWith(".png") ? "PNG" : "JPEG", 95), qPrintable(path));
}

// The mark: a small red square, drawn at full opacity in the middle.
void saveMark(const QString &path)
{
    QImage mark(QSize(16, 16), QImage::Format_ARGB32);
    mark.fill(QColor(255, 0, 0, 255));
    QVERIFY2(mark.save(path, "PNG"), qPrintable(path));
}

// Whether `path` is a 40 x 30 copy of a photo of `color` with the red mark in
// its middle.
bool isMarkedCopyOf(const QString &path, QColor color)
{
    const QImage image(path);
    if (image.size() != QSize(40, 30))
        return false;
    const QColor middle = image.pixelColor(20, 15);
    const QColor corner = image.pixelColor(2, 2);
    const auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40
               && qAbs(a.blue() - b.blue()) < 40;
    };
    return near(middle, Qt::red) && near(corner, color);
}

// The files of `folder`, hidden ones included.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestConsent : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void watermarkPictureIsNeverAnOutput_data();
    void watermarkPictureIsNeverAnOutput();
    void originalsFoundLaterAreAskedAbout_data();
    void originalsFoundLaterAreAskedAbout();
    void selectedFileAtAnOutputIsAnOriginal_data();
    void selectedFileAtAnOutputIsAnOriginal();
    void twoSpellingsLandOnOneCopy_data();
    void twoSpellingsLandOnOneCopy();
    void originFolderUnderAnotherSpelling_data();
    void originFolderUnderAnotherSpelling();

private:
    void makeWindow(const QString &toolFolder = kBin);
    // Origin and destination (absolute), the picture, and the files to select.
    void setUp(const QString &origin, const QString &destination, const QString &mark,
               const QStringList &select);
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return m_form->findChild<T *>(QString::fromLatin1(name));
    }
    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
    QString m_log;
};

void TestConsent::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("in");
    QDir(m_dir->path()).mkpath("out");
    m_log = path("tool.log");
    m_prompts = std::make_shared<TScriptedPrompts>();
    for (const char *name : {"FAKETOOL_LOG", "FAKETOOL_RELEASE", "FAKETOOL_EXIT", "FAKETOOL_STDERR",
                             "FAKETOOL_OUTPUT", "FAKETOOL_CRASH", "FAKETOOL_SLEEP_MS"})
        qunsetenv(name);
}

void TestConsent::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

void TestConsent::makeWindow(const QString &toolFolder)
{
    m_form = std::make_unique<TForm1>(TForm1Options{toolFolder, path("tessaly.ini"), m_prompts});
    QVERIFY(!m_form->StartFailed());
}

void TestConsent::setUp(const QString &origin, const QString &destination, const QString &mark,
                        const QStringList &select)
{
    if (!m_form)
        makeWindow();
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, origin));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, destination));
    child<QLineEdit>("Edit3")->setText(mark);
    child<QSlider>("TrackBar1")->setValue(100);
    auto *list = child<TFileListBox>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, select.contains(list->Name(i)));
    QCOMPARE(list->SelCount(), select.size());
}

// ---------------------------------------------------------------------------

void TestConsent::watermarkPictureIsNeverAnOutput_data()
{
    // Where the mark lies; a link to it ("hard:" a hard link), if any; the
    // destination; the one question expected, if any. The origin holds a.png
    // (the mark itself in the last row, another picture otherwise) and b.jpg.
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("question");
    QTest::newRow("the mark in the destination") << "out/a.png" << "" << "out" << "";
    QTest::newRow("a link to the mark in the destination") << "mark.png" << "out/a.png" << "out" << "";
#ifdef Q_OS_UNIX
    QTest::newRow("a hard link to the mark in the destination")
        << "mark.png" << "hard:out/a.png" << "out" << "";
#endif
    // Only b.jpg is counted: the mark is never replaced, so it is not asked about.
    QTest::newRow("the mark selected, the destination is the origin")
        << "in/a.png" << "" << "in"
        << "1 selected file would replace the original it is made from.\n\nReplace the originals?";
}

void TestConsent::watermarkPictureIsNeverAnOutput()
{
    QFETCH(QString, mark);
    QFETCH(QString, link);
    QFETCH(QString, destination);
    QFETCH(QString, question);
    saveMark(path(mark));
    if (mark != "in/a.png")
        savePicture(path("in/a.png"), Qt::darkBlue);
    savePicture(path("in/b.jpg"), Qt::darkGreen);
    if (link.startsWith("hard:")) {
#ifdef Q_OS_UNIX
        QCOMPARE(::link(QFile::encodeName(path(mark)).constData(),
                        QFile::encodeName(path(link.mid(5))).constData()),
                 0);
#endif
    } else if (!link.isEmpty()) {
        QVERIFY(QFile::link(path(mark), path(link)));
    }
    const QByteArray markBytes = readBytes(path(mark));
    setUp(path("in"), path(destination), path(mark), {"a.png", "b.jpg"});
    m_prompts->Answers = {true, true};
    m_form->SpeedButton10Click();

    QCOMPARE(m_prompts->Questions, question.isEmpty() ? QStringList() : QStringList{question});
    // The mark is as it was, and b.jpg got the mark, not a watermarked photo.
    QCOMPARE(readBytes(path(mark)), markBytes);
    QVERIFY(isMarkedCopyOf(path(destination + "/b.jpg"), Qt::darkGreen));
    QCOMPARE(m_prompts->Reports, QStringList{"1 of 2 watermarked; 0 failed; 1 skipped"});
    QVERIFY2(m_prompts->Messages.first().contains("a.png: its copy would replace the watermark picture"),
             qPrintable(m_prompts->Messages.first()));
}

void TestConsent::originalsFoundLaterAreAskedAbout_data()
{
    QTest::addColumn<bool>("laterAnswer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestConsent::originalsFoundLaterAreAskedAbout()
{
    // The Yes at START is for out/a.jpg, a link to in/a.jpg. While a.jpg is
    // worked on, the destination becomes the origin: b.jpg and c.jpg would
    // now replace their originals, which the Yes did not cover.
    QFETCH(bool, laterAnswer);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        writeBytes(path(QStringLiteral("in/") + name), "original");
    QVERIFY(QFile::link(path("in/a.jpg"), path("out/a.jpg")));
    const QString tools = path("tools");
    QDir().mkpath(tools);
    QVERIFY(LinkFakeTools(tools));
    qputenv("FAKETOOL_LOG", m_log.toUtf8());
    qputenv("FAKETOOL_OUTPUT", "1");
    const QString release = path("release");
    qputenv("FAKETOOL_RELEASE", release.toUtf8());
    makeWindow(tools);
    saveMark(path("mark.png"));
    setUp(path("in"), path("out"), path("mark.png"), {"a.jpg", "b.jpg", "c.jpg"});
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 1; },
              [&] {
                  QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, path("in")));
                  writeBytes(release, "");
              });
    m_prompts->Answers = {true, laterAnswer};
    m_form->SpeedButton10Click();

    QCOMPARE(m_prompts->Questions.size(), 2);
    QVERIFY2(m_prompts->Questions[0].startsWith("1 selected file would replace the original"),
             qPrintable(m_prompts->Questions[0]));
    QVERIFY2(m_prompts->Questions[1].contains("\"b.jpg\" would now replace an original"),
             qPrintable(m_prompts->Questions[1]));
    QCOMPARE(readBytes(path("in/a.jpg")), QByteArray("original"));
    QVERIFY(!QFileInfo(path("out/a.jpg")).isSymLink()); // the link, replaced by the copy
    for (const char *name : {"b.jpg", "c.jpg"})
        QCOMPARE(readBytes(path(QStringLiteral("in/") + name)),
                 laterAnswer ? QByteArray() : QByteArray("original"));
    QCOMPARE(countLines(m_log, "run"), laterAnswer ? 3 : 1);
    QCOMPARE(m_prompts->Reports,
             laterAnswer ? QStringList() : QStringList{"1 of 3 watermarked; 0 failed; 2 skipped"});
}

void TestConsent::selectedFileAtAnOutputIsAnOriginal_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestConsent::selectedFileAtAnOutputIsAnOriginal()
{
    // The copy of a.jpg is named wm_a.jpg, and wm_a.jpg is a selected photo
    // of its own: an original, asked about as one.
    QFETCH(bool, answer);
    savePicture(path("in/a.jpg"), Qt::darkGreen);
    savePicture(path("in/wm_a.jpg"), Qt::darkBlue);
    saveMark(path("mark.png"));
    const QByteArray photoA = readBytes(path("in/a.jpg"));
    const QByteArray photoWmA = readBytes(path("in/wm_a.jpg"));
    setUp(path("in"), path("in"), path("mark.png"), {"a.jpg", "wm_a.jpg"});
    child<TRadioGroup>("RadioGroup2")->SetItemIndex(1);
    child<QLineEdit>("Edit2")->setText("wm_");
    m_prompts->Answers = {answer};
    m_form->SpeedButton10Click();

    QCOMPARE(m_prompts->Questions,
             QStringList{"1 selected file would replace another selected file.\n\nReplace the originals?"});
    QCOMPARE(readBytes(path("in/a.jpg")), photoA);
    QCOMPARE(m_prompts->Reports, QStringList{"1 of 2 watermarked; 0 failed; 1 skipped"});
    if (answer) {
        // wm_a.jpg is now the copy of a.jpg: no copy is made of that copy.
        QVERIFY(isMarkedCopyOf(path("in/wm_a.jpg"), Qt::darkGreen));
        QVERIFY(!QFile::exists(path("in/wm_wm_a.jpg")));
        QVERIFY2(m_prompts->Messages.first().contains("wm_a.jpg: it was replaced by the copy of \"a.jpg\""),
                 qPrintable(m_prompts->Messages.first()));
    } else {
        QCOMPARE(readBytes(path("in/wm_a.jpg")), photoWmA);
        QVERIFY(isMarkedCopyOf(path("in/wm_wm_a.jpg"), Qt::darkBlue));
        QVERIFY2(m_prompts->Messages.first().contains("a.jpg: it would replace another selected original"),
                 qPrintable(m_prompts->Messages.first()));
    }
}

void TestConsent::twoSpellingsLandOnOneCopy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("existing");
    for (const char *kind : {"vfat", "exfat-fuse"}) {
        QTest::addRow("%s, one file there", kind) << kind << true;
        QTest::addRow("%s, nothing there", kind) << kind << false;
    }
}

void TestConsent::twoSpellingsLandOnOneCopy()
{
    // A.jpg and a.jpg from a folder that tells case apart go to a memory
    // card that does not: both copies would be one file there.
    QFETCH(QString, kind);
    QFETCH(bool, existing);
    const TCaseFoldingMount card(kind);
    if (!card.IsMounted())
        QSKIP(qPrintable(QStringLiteral("no %1 file system to test on: %2").arg(kind, card.Problem())));
    const QString destination = card.Path() + "/DCIM";
    QVERIFY(QDir().mkpath(destination));
    if (existing)
        writeBytes(destination + "/a.jpg", "a photo already on the card");
    savePicture(path("in/A.jpg"), Qt::darkGreen);
    savePicture(path("in/a.jpg"), Qt::darkBlue);
    saveMark(path("mark.png"));
    setUp(path("in"), destination, path("mark.png"), {"A.jpg", "a.jpg"});
    auto *list = child<TFileListBox>("FileListBox1");
    const QString first = list->Name(0);
    const QString second = list->Name(1);
    m_prompts->Answers = {true, true};
    m_form->SpeedButton10Click();

    QCOMPARE(m_prompts->Questions,
             existing ? QStringList{QStringLiteral("1 file already exists in %1. Replace it?").arg(destination)}
                      : QStringList());
    // One file, the copy of the first; the second is skipped, not written over it.
    const QStringList files = filesIn(destination);
    QCOMPARE(files.size(), 1);
    const QColor firstColor = first == "A.jpg" ? Qt::darkGreen : Qt::darkBlue;
    QVERIFY(isMarkedCopyOf(destination + '/' + files.first(), firstColor));
    QCOMPARE(m_prompts->Reports, QStringList{"1 of 2 watermarked; 0 failed; 1 skipped"});
    QVERIFY2(m_prompts->Messages.first().contains(
                 QStringLiteral("%1: its copy would replace the copy of \"%2\"").arg(second, first)),
             qPrintable(m_prompts->Messages.first()));
}

void TestConsent::originFolderUnderAnotherSpelling_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("answer");
    for (const char *kind : {"vfat", "exfat-fuse"}) {
        QTest::addRow("%s, No", kind) << kind << false;
        QTest::addRow("%s, Yes", kind) << kind << true;
    }
}

void TestConsent::originFolderUnderAnotherSpelling()
{
    // Origin .../Photos, destination .../photos on a card: the one folder, so
    // the copies would replace the originals.
    QFETCH(QString, kind);
    QFETCH(bool, answer);
    const TCaseFoldingMount card(kind);
    if (!card.IsMounted())
        QSKIP(qPrintable(QStringLiteral("no %1 file system to test on: %2").arg(kind, card.Problem())));
    QVERIFY(QDir(card.Path()).mkpath("Photos"));
    savePicture(card.Path() + "/Photos/A.jpg", Qt::darkGreen);
    savePicture(card.Path() + "/Photos/b.jpg", Qt::darkBlue);
    saveMark(path("mark.png"));
    const QByteArray photoA = readBytes(card.Path() + "/Photos/A.jpg");
    setUp(card.Path() + "/Photos", card.Path() + "/photos", path("mark.png"), {"A.jpg"});
    m_prompts->Answers = {answer};
    m_form->SpeedButton10Click();

    QCOMPARE(m_prompts->Questions,
             QStringList{"1 selected file would replace the original it is made from.\n\nReplace the originals?"});
    QCOMPARE(filesIn(card.Path() + "/Photos"), QStringList({"A.jpg", "b.jpg"}));
    if (answer) {
        // Read under the spelling it was written through: exfat-fuse gives
        // each spelling an inode of its own, and the kernel keeps showing the
        // old bytes under the other one for a while.
        QVERIFY(isMarkedCopyOf(card.Path() + "/photos/A.jpg", Qt::darkGreen));
        QCOMPARE(m_prompts->Reports, QStringList());
        QCOMPARE(m_prompts->Messages, QStringList());
    } else {
        QCOMPARE(readBytes(card.Path() + "/Photos/A.jpg"), photoA);
        QCOMPARE(m_prompts->Reports, QStringList{"0 of 1 watermarked; 0 failed; 1 skipped"});
    }
}

QTEST_MAIN(TestConsent)
#include "tst_ui_consent.moc"
