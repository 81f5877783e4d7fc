// Files that cannot be marked, through the batch with the real tools: each
// fails with a reason a user understands, the good file beside it is marked,
// and nothing at all is left in the destination for the failed one. Also: the
// program's resource policy beside the tools keeps every security rule of the
// system's policy in force.

#include "RealToolHost.h"
#include "TestSupport.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// Runs the real tools over small files made on the spot and checks both the reported reason and
// what is left on disk. One folder is filled once with a mark and a truncated HEIC and is shared
// by the whole run, while each data row gets a fresh pair of source and destination folders. A row
// builds its faulty file, sends it through the batch after a good one, and then compares the
// report with the destination. The last test leaves the batch out and calls the tools directly to
// look at the limits and refusals in force.
class TestRefusedFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void failsWithAPlainReasonAndWritesNothing_data();
    void failsWithAPlainReasonAndWritesNothing();
    void systemSecurityRulesStayInForce();

private:
    QString in(const QString &name = {}) const { return m_dir->filePath("in/" + name); }
    // Called without a name, as in the job setup, this gives the destination folder itself.
    QString out(const QString &name = {}) const { return m_dir->filePath("out/" + name); }
    // A failed check in here returns from this helper only: the failure is recorded, but the
    // calling test goes on.
    void write(const QString &path, const QByteArray &bytes);

    // Lives as long as the test object, so what initTestCase() puts here is there for every row.
    QTemporaryDir m_shared;
    // Replaced by init() before each row; replacing it deletes the previous row's folder with its
    // contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRefusedFiles::initTestCase()
{
    QVERIFY(m_shared.isValid());
    // A failure in initTestCase() keeps Qt Test from running the other tests, so missing tools
    // show up once here and not as a wrong reason in each row.
    QVERIFY2(MissingTools(TRealToolHost::ToolFolder()).isEmpty(), "the image tools are not beside the tests");
    QVERIFY2(QFileInfo::exists(TRealToolHost::ToolFolder() + "/policy.xml"),
             "no policy.xml beside the tools");
    QImage mark(40, 30, QImage::Format_ARGB32);
    mark.fill(QColor(200, 0, 0, 200));
    QVERIFY(mark.save(m_shared.filePath("mark.png")));
    // A HEIC as ImageMagick writes it, cut short as an interrupted copy would be.
    QByteArray errors;
    QCOMPARE(RunRealTool("convert", {"-size", "64x48", "gradient:red-blue", m_shared.filePath("whole.heic")},
                         &errors),
             0);
    QFile heic(m_shared.filePath("whole.heic"));
    QVERIFY(heic.open(QIODevice::ReadOnly));
    const QByteArray whole = heic.readAll();
    // A HEIC file starts with a four-byte box size, then "ftyp" and the brand "heic", hence eight
    // bytes from offset 4. This proves the tool really wrote HEIC and not another format under
    // that name.
    QVERIFY(whole.mid(4, 8) == "ftypheic");
    QFile cut(m_shared.filePath("cut.heic"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // The first half keeps the header, so the file is still recognisable as HEIC while its data
    // ends early. The bytes are flushed when the local file object closes at the end of the
    // function, before a row copies it.
    cut.write(whole.left(whole.size() / 2));
}

void TestRefusedFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("in");
    QDir(m_dir->path()).mkpath("out");
}

void TestRefusedFiles::write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestRefusedFiles::failsWithAPlainReasonAndWritesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("image"); // picture mark, else text mark
    QTest::addColumn<QString>("reason");

    const struct
    {
        // The reason is compared as a beginning, so an entry may stop in mid-sentence, as the "too
        // big" one does after the pixel size. The kind selects the branch that builds the file.
        // Names such as scan.jpg and notes.jpg carry an extension that does not match their
        // content.
        const char *kind, *name, *reason;
    } cases[] = {
        {"pdf", "doc.pdf", "PDF documents are not pictures that can be marked"},
        {"pdf", "scan.jpg", "PDF documents are not pictures that can be marked"},
        {"postscript", "flyer.ps", "PostScript documents are not pictures that can be marked"},
        {"cut heic", "phone.heic", "the HEIC picture is damaged or incomplete: ImageMagick cannot read it"},
        {"empty", "empty.jpg", "the file is empty"},
        {"text", "notes.jpg", "not a picture ImageMagick can read"},
        {"too big", "strip.png", "the picture is too big to be marked (70,000 x 4 pixels"},
        {"deleted", "gone.jpg", "the file is no longer there: it was moved or deleted after it was listed"},
        {"unreadable", "locked.jpg", "the file cannot be read: this user may not open it"},
        {"read-only destination", "fine.jpg", "the copy could not be written in the destination folder"},
    };
    for (const auto &row : cases) {
        // Each case runs once per kind of mark, so the ten cases give twenty rows, named for
        // example "pdf scan.jpg, picture".
        for (const bool image : {true, false}) {
            QTest::addRow("%s %s, %s", row.kind, row.name, image ? "picture" : "text")
                << row.kind << row.name << image << row.reason;
        }
    }
}

void TestRefusedFiles::failsWithAPlainReasonAndWritesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, image);
    QFETCH(QString, reason);
    const bool needsAUser = kind == "unreadable" || kind == "read-only destination";
    if (needsAUser && RunningAsRoot())
        QSKIP("root reads and writes any file whatever its permissions");

    QImage good(60, 40, QImage::Format_RGB32);
    good.fill(Qt::darkCyan);
    QVERIFY(good.save(in("good.jpg"), "JPEG"));
    const QString bad = in(name);
    if (kind == "pdf") {
        write(bad, "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    } else if (kind == "postscript") {
        write(bad,
              "%!PS-Adobe-3.0\n/Helvetica findfont 12 scalefont setfont 72 72 moveto (hi) show showpage\n");
    } else if (kind == "cut heic") {
        QVERIFY(QFile::copy(m_shared.filePath("cut.heic"), bad));
    } else if (kind == "empty") {
        write(bad, {});
    } else if (kind == "text") {
        write(bad, "shopping list: milk, bread\n");
    } else if (kind == "too big") {
        // Wider than any side the tools are let work on.
        QImage strip(70000, 4, QImage::Format_Grayscale8);
        strip.fill(128);
        QVERIFY(strip.save(bad, "PNG"));
    } else if (kind == "unreadable") {
        QVERIFY(good.save(bad, "JPEG"));
        // No permission bits at all: the file is still there to be found but cannot be opened,
        // which sets this case apart from "deleted".
        QVERIFY(QFile(bad).setPermissions(QFileDevice::Permissions()));
    } else if (kind == "read-only destination") {
        QVERIFY(good.save(bad, "JPEG"));
    }
    // "deleted": listed, but not there any more.

    TWatermarkJob job;
    job.DestinationFolder = QDir::toNativeSeparators(out());
    job.Kind = image ? TWatermarkKind::Image : TWatermarkKind::Text;
    job.Opacity = 50;
    job.ImagePath = m_shared.filePath("mark.png");
    job.Text = QStringLiteral("Mine");
    TRealToolHost host(job);
    // Without the write bit the folder can be listed and entered, but no file can be created in
    // it.
    if (kind == "read-only destination")
        QVERIFY(QFile(out()).setPermissions(QFile::ReadOwner | QFile::ExeOwner));

    // The good file is listed first, so the row's file is the last failure even when both fail.
    // For "deleted" the name is passed although no such file was made.
    const TBatchReport report =
        RunBatch(host, QDir::toNativeSeparators(m_dir->filePath("in")),
                 {{"good.jpg", true, {}}, {name, true, {}}}, TRealToolHost::ToolFolder());
    // Restored before the first check, because a failing check leaves the function at once and
    // would leave the folder locked.
    QFile(out()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile(bad).setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    // A destination that cannot be written stops the good file too, hence two failures there.
    QCOMPARE(report.Failed.size(), kind == "read-only destination" ? 2 : 1);
    const TBatchFailure failure = report.Failed.last();
    QCOMPARE(failure.Name, name);
    QVERIFY2(failure.Reason.startsWith(reason), qPrintable(failure.Reason));
    // These are ImageMagick's own follow-up messages, which tell a user nothing about the file;
    // neither they nor a bare exit code may show up in the reason.
    QVERIFY2(!failure.Reason.contains("missing an image filename") &&
                 !failure.Reason.contains("no images defined"),
             qPrintable(failure.Reason));
    QVERIFY2(!failure.Reason.contains("exit code"), qPrintable(failure.Reason));
    // Nothing could be marked here, so the folder must be empty and the checks on the good copy
    // below do not apply.
    if (kind == "read-only destination") {
        QCOMPARE(EverythingIn(out()), QStringList());
        return;
    }
    QCOMPARE(report.Done, 1);
    // The good file is marked; of the failed one nothing is left, not even an
    // empty or hidden file.
    QCOMPARE(EverythingIn(out()), QStringList{"good.jpg"});
    // Being listed is not enough: the copy must also decode as a picture.
    QVERIFY(!QImage(out("good.jpg")).isNull());
}

void TestRefusedFiles::systemSecurityRulesStayInForce()
{
    // The program's policy is read, and raises the limits...
    QByteArray listed;
    {
        const QString folder = TRealToolHost::ToolFolder();
        QProcess process;
        process.setProcessEnvironment(ToolEnvironment(folder));
        // Started directly because the listing comes on standard output, and with the same tool
        // environment function applied so that the policy beside the tools is found.
        process.start(ToolPath(folder, ToolFileName(kConvertBaseName)), {"-list", "resource"});
        QVERIFY(process.waitForFinished(60000));
        listed = process.readAllStandardOutput();
    }
    QVERIFY2(listed.contains("Width: 65.5KP") && listed.contains("Height: 65.5KP"), listed.constData());

    // ... while the system's refusals still hold: a PDF is not read, and a text
    // naming a file with "@" does not read it.
    const QString pdf = m_shared.filePath("refused.pdf");
    write(pdf, "%PDF-1.4\n%%EOF\n");
    QByteArray errors;
    QCOMPARE(RunRealTool("convert", {pdf, m_shared.filePath("from-pdf.png")}, &errors), 1);
    // A PDF this bare could fail for other reasons too, so the exit code alone proves little; the
    // message must name the policy.
    QVERIFY2(errors.contains("security policy `PDF'"), errors.constData());
    QVERIFY(!QFileInfo::exists(m_shared.filePath("from-pdf.png")));

    write(m_shared.filePath("secret.txt"), "a secret\n");
    // ImageMagick takes a text argument starting with "@" as the name of a file holding the text.
    // The command must fail and not draw the file's content into the picture.
    QCOMPARE(RunRealTool("convert",
                         {"-size", "200x50", "xc:white", "-font", "Arial", "-annotate", "+0+20",
                          "@" + m_shared.filePath("secret.txt"), m_shared.filePath("at.png")},
                         &errors),
             1);
    QVERIFY2(errors.contains("not allowed by the security policy"), errors.constData());
}

// The images are only built, saved and loaded in memory, so no GUI application or display is
// needed.
QTEST_GUILESS_MAIN(TestRefusedFiles)
#include "tst_refusedfiles.moc"
