// Files that are not what their names say, through the real window with the
// real tools: a drawing named as a photo and a JPEG named ".launch" are
// refused on a click and at START with their reasons, no copy carries
// another of the user's pictures, and a drawing typed in as the watermark
// picture is refused at START and left off the preview. Stand-ins for the
// programs ImageMagick would start come first on the PATH and leave a mark.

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

constexpr int kWaitMs = 60000;

} // namespace

class TestHostileFilesWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void refusedOnAClickAndAtStart_data();
    void refusedOnAClickAndAtStart();
    void drawingAsWatermarkIsRefusedAtStart();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList started() const;
    void makeWindow();
    void select(const QString &entry);

    QTemporaryDir m_shared;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
};

void TestHostileFilesWindow::initTestCase()
{
    QVERIFY(m_shared.isValid());
    const QString fake = m_shared.filePath("programs");
    QVERIFY(QDir().mkpath(fake));
    for (const char *program : {"gs", "gimp", "display", "rsvg-convert", "ilbmtoppm", "inkscape"}) {
        const QString script = fake + "/" + program;
        writeBytes(script, "#!/bin/sh\necho \"$0 $*\" >> \"$(dirname \"$0\")/started.log\"\n");
        QVERIFY(QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    qputenv("PATH", QFile::encodeName(fake) + ":" + qgetenv("PATH"));
    QVERIFY(QDir().mkpath(m_shared.filePath("tmp")));
    qputenv("TMPDIR", QFile::encodeName(m_shared.filePath("tmp")));
}

void TestHostileFilesWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("in")) && QDir().mkpath(path("out")));
    QFile::remove(m_shared.filePath("programs/started.log"));
    QImage photo(80, 60, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    QVERIFY(photo.save(path("in/good.jpg"), "JPEG"));
    // The user's private picture, elsewhere, and a drawing that pulls it in.
    QImage secret(80, 60, QImage::Format_RGB32);
    secret.fill(Qt::yellow);
    QVERIFY(secret.save(path("private.jpg"), "JPEG"));
    writeBytes(path("drawing.svg"),
               "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"80\" height=\"60\"><image xlink:href=\"" +
                   path("private.jpg").toUtf8() + "\" width=\"80\" height=\"60\"/></svg>\n");
    QImage mark(20, 16, QImage::Format_ARGB32);
    mark.fill(QColor(200, 0, 0, 255));
    QVERIFY(mark.save(path("mark.png"), "PNG"));
    m_prompts = std::make_shared<TScriptedPrompts>();
}

void TestHostileFilesWindow::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

QStringList TestHostileFilesWindow::started() const
{
    return QString::fromLocal8Bit(readBytes(m_shared.filePath("programs/started.log")))
        .split('\n', Qt::SkipEmptyParts);
}

void TestHostileFilesWindow::makeWindow()
{
    m_form = std::make_unique<TForm1>(
        TForm1Options{QStringLiteral(TESSALY_BIN_DIR), path("tessaly.ini"), m_prompts});
    QVERIFY(!m_form->StartFailed());
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, path("in")));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, path("out")));
    m_form->findChild<QLineEdit *>("Edit3")->setText(path("mark.png"));
    m_form->show();
}

// Makes `entry` the current file, and selects it with good.jpg.
void TestHostileFilesWindow::select(const QString &entry)
{
    auto *list = m_form->findChild<TFileListBox *>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Name(i) == entry)
            list->selectionModel()->setCurrentIndex(list->model()->index(i, 0),
                                                    QItemSelectionModel::ClearAndSelect);
    }
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, list->Name(i) == entry || list->Name(i) == "good.jpg");
}

void TestHostileFilesWindow::refusedOnAClickAndAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("drawing named .jpg") << "holiday.jpg"
                                        << "SVG drawings are not pictures that can be marked";
    QTest::newRow("JPEG named .launch") << "photo.launch"
                                        << "its name ends in \".launch\", but it holds a JPEG";
    QTest::newRow("JPEG named .show") << "photo.show"
                                      << "its name ends in \".show\", but it holds a JPEG";
}

void TestHostileFilesWindow::refusedOnAClickAndAtStart()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    if (name.endsWith(".jpg"))
        QVERIFY(QFile::copy(path("drawing.svg"), path("in/" + name)));
    else
        QVERIFY(QFile::copy(path("in/good.jpg"), path("in/" + name)));
    makeWindow();
    auto *preview = m_form->findChild<TPreview *>("Preview");
    auto *label = m_form->findChild<QLabel *>("Image1");
    QVERIFY(preview && label);

    // A click shows the sample and the reason, not the file.
    select(name);
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy() && label->toolTip().contains(reason), kWaitMs);
    QVERIFY(preview->Photo().isNull());

    // START marks the good photo and refuses the other with its reason.
    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Messages.size(), 1);
    const QString report = m_prompts->Messages.first();
    QVERIFY2(report.startsWith("1 of 2 watermarked; 1 failed"), qPrintable(report));
    QVERIFY2(report.contains(name + ": " + reason), qPrintable(report));
    QCOMPARE(QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"good.jpg"});
    // The good photo's copy is the photo: nothing yellow of the private one.
    const QImage copy(path("out/good.jpg"));
    QVERIFY(!copy.isNull());
    QVERIFY2(copy.pixelColor(1, 1).red() < 80, qPrintable(copy.pixelColor(1, 1).name()));
    QCOMPARE(started(), QStringList());
}

void TestHostileFilesWindow::drawingAsWatermarkIsRefusedAtStart()
{
    QVERIFY(QFile::copy(path("drawing.svg"), path("logo.png")));
    makeWindow();
    auto *preview = m_form->findChild<TPreview *>("Preview");
    auto *label = m_form->findChild<QLabel *>("Image1");
    m_form->findChild<QLineEdit *>("Edit3")->setText(path("logo.png"));
    select("good.jpg");

    // The preview shows the photo without it, and says why.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy() && label->toolTip().contains("cannot be used"), kWaitMs);
    QVERIFY(!preview->Photo().isNull());
    const QColor centre = preview->Photo().pixelColor(preview->Photo().rect().center());
    QVERIFY2(centre.red() < 80 && centre.green() > 60, qPrintable(centre.name()));

    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Messages.size(), 1);
    QVERIFY2(m_prompts->Messages.first().contains(
                 "logo.png\" cannot be used: it is an SVG drawing, not a picture"),
             qPrintable(m_prompts->Messages.first()));
    QCOMPARE(QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(started(), QStringList());
}

QTEST_MAIN(TestHostileFilesWindow)
#include "tst_ui_hostilefiles.moc"
