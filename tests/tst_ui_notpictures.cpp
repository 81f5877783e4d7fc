// A camera folder through the real window with the real tools: Ctrl+A takes
// the photos with their RAW files, XMP sidecars, a movie and a note; only the
// pictures are marked, the rest is passed over before any tool, named in the
// details with a plain reason, and no copy of them is made.

#include "Preview.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Fills one folder with eight files, two of them pictures that can be marked, and takes it through
// a whole batch. A single sidecar is selected first for the preview's explanation, then everything
// is selected and started. The outcome is checked from several sides: the report and its tone, the
// details, the contents of the output folder and the status bar. The prompts are scripted, so what
// the window would tell the user is collected and read back.
constexpr int kWaitMs = 60000;

// A small but complete XMP packet with a rating and no picture data.
const QByteArray kXmp = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                        " xmp:Rating=\"4\"/>\n"
                        " </rdf:RDF>\n"
                        "</x:xmpmeta>\n"
                        "<?xpacket end=\"w\"?>\n";

} // namespace

class TestNotPicturesWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cameraFolderMarksOnlyThePictures();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Held by both the test and the window, so the reports and messages can be read here after the
    // batch.
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
};

// Makes no window: the test fills the folder first and opens the window on it afterwards.
void TestNotPicturesWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("in")) && QDir().mkpath(path("out")));
    m_prompts = std::make_shared<TScriptedPrompts>();
}

void TestNotPicturesWindow::cleanup()
{
    // The window goes before the folder that holds its settings and pictures.
    m_form.reset();
    m_dir.reset();
}

void TestNotPicturesWindow::cameraFolderMarksOnlyThePictures()
{
    for (const char *name : {"DSC_0001.JPG", "DSC_0002.JPG"}) {
        QImage photo(80, 60, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QVERIFY(photo.save(path("in/") + name, "JPEG"));
    }
    QImage mark(20, 16, QImage::Format_ARGB32);
    mark.fill(QColor(200, 0, 0, 255));
    QVERIFY(mark.save(path("mark.png"), "PNG"));
    writeBytes(path("in/DSC_0001.xmp"), kXmp);
    writeBytes(path("in/DSC_0002.xmp"), kXmp);
    // A RAW file is a TIFF inside; a second one the header cannot tell.
    QVERIFY(
        QFile::copy(QStringLiteral(TESSALY_TEST_DATA "/pictures/gopher-g4.tif"), path("in/DSC_0001.NEF")));
    // The same byte 200 times gives no format away, so only the file's ending can lead to the RAW
    // reason expected below.
    writeBytes(path("in/IMG_0003.CR2"), QByteArray(200, '\x5A'));
    // The length is given because the data has zero bytes, at which a plain string would end. The
    // first box is 0x14 = 20 bytes long, and two boxes of 8 bytes follow, 36 in all. The literal
    // is split after \x14 because the f of "ftyp" would otherwise be read as another hex digit.
    writeBytes(path("in/MVI_0004.MOV"), QByteArray("\0\0\0\x14"
                                                   "ftypqt  \0\0\x02\0qt  \0\0\0\x08wide\0\0\0\x08mdat",
                                                   36));
    writeBytes(path("in/notes.txt"), "card 2, Sunday\n");

    m_form = std::make_unique<TForm1>(
        TForm1Options{QStringLiteral(TESSALY_BIN_DIR), path("tessaly.ini"), m_prompts});
    QVERIFY(!m_form->StartFailed());
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, path("in")));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, path("out")));
    m_form->findChild<QLineEdit *>("Edit3")->setText(path("mark.png"));
    m_form->show();
    auto *list = m_form->findChild<TFileListBox *>("FileListBox1");
    auto *preview = m_form->findChild<TPreview *>("Preview");
    auto *label = m_form->findChild<QLabel *>("Image1");
    QVERIFY(list && preview && label);
    // Two photos, two sidecars, two RAW files, the movie and the note: the list shows them all,
    // pictures or not.
    QCOMPARE(list->Count(), 8);

    // A click on the sidecar says why it would not be marked.
    for (int i = 0; i < list->Count(); ++i) {
        // Looked up by name, so the test does not depend on the order of the list.
        if (list->Name(i) == "DSC_0001.xmp")
            list->selectionModel()->setCurrentIndex(list->model()->index(i, 0),
                                                    QItemSelectionModel::ClearAndSelect);
    }
    // The explanation comes with the preview, which works in the background, so it is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy() && label->toolTip().contains("not a picture"), kWaitMs);

    // Ctrl+A, START.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    int selected = 0;
    for (int i = 0; i < list->Count(); ++i)
        selected += list->Selected(i) ? 1 : 0;
    // Checks that the shortcut took every file; otherwise the counts in the report would be about
    // another selection.
    QCOMPARE(selected, 8);
    m_form->SpeedButton10Click();

    // The six skipped are the two sidecars, two RAW files, the movie and the note. They count in
    // the total of 8 but not as failures.
    QCOMPARE(m_prompts->Reports, QStringList{"2 of 8 watermarked; 0 failed; 6 skipped: not pictures"});
    // Files passed over do not spoil the tone: a batch whose pictures all succeeded still reports
    // that all is well.
    QCOMPARE(m_prompts->ReportTones, std::vector<TReportTone>{TReportTone::AllWell});
    const QString message = m_prompts->Messages.first();
    // Each file must be named with its own reason; the order of the lines is left open.
    for (const char *line :
         {"DSC_0001.xmp: not a picture: it holds the metadata (XMP)",
          "DSC_0002.xmp: not a picture: it holds the metadata (XMP)",
          "DSC_0001.NEF: not a picture the image tools can read: it is a camera's RAW file",
          "IMG_0003.CR2: not a picture the image tools can read: it is a camera's RAW file",
          "MVI_0004.MOV: not a picture: it is a video",
          "notes.txt: not a picture: it holds none of the kinds of picture"})
        QVERIFY2(message.contains(QString::fromUtf8(line)), qPrintable(message));
    // Wording from a tool's own error would show that a file had reached a tool. A photo that was
    // marked has no place among the details.
    QVERIFY2(!message.contains("delegate") && !message.contains("security policy") &&
                 !message.contains("DSC_0001.JPG"),
             qPrintable(message));
    // Hidden entries are listed too, so a leftover working file or a copy of a skipped file would
    // make this fail.
    QCOMPARE(QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"DSC_0001.JPG", "DSC_0002.JPG"}));
    for (const char *name : {"DSC_0001.JPG", "DSC_0002.JPG"})
        QCOMPARE(QImage(path("out/") + name).size(), QSize(80, 60));
    QVERIFY2(m_form->findChild<QLabel *>("StatusPanel4")->text().contains("2 of 8"),
             qPrintable(m_form->findChild<QLabel *>("StatusPanel4")->text()));
}

QTEST_MAIN(TestNotPicturesWindow)
#include "tst_ui_notpictures.moc"
