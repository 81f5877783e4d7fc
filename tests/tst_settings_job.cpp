// A settings file read into plain values and a job, without a window: the
// keys as the window's load applies them, missing and odd values included.

#include "SettingsJob.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Turns settings file text into plain values with ReadStoredSettings, turns those values into a
// job with JobFromSettings, and checks both results against one table. Qt Test calls
// readsIntoAJob_data first and then runs readsIntoAJob once per row. A row names just the values
// that differ from the fallback, so the test starts from the fallback and lays the row's items
// over it. Odd input is expected to be clamped, replaced by the fallback or passed on for the job
// to judge, depending on the key.
class TestSettingsJob : public QObject
{
    Q_OBJECT

private slots:
    void readsIntoAJob_data();
    void readsIntoAJob();
};

void TestSettingsJob::readsIntoAJob_data()
{
    // The file; the values read ("key=value" for those that differ from the
    // fallback below; "origin?" and "destination?" for the keys that are
    // there; "tools=N"); the job's kind, naming and position.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("naming");
    QTest::addColumn<QString>("position");

    // The enum values travel through the table as int, so QTest needs no meta-type for them;
    // readsIntoAJob casts the job's own enums to int before comparing.
    const int image = int(TWatermarkKind::Image), text = int(TWatermarkKind::Text);
    const int same = int(TFileNameMode::Same), addText = int(TFileNameMode::AddText);
    QTest::newRow("every key") << QByteArray(
                                      "[Files]\nOrigin=/photos\nDestination=/marked\n"
                                      "[Watermark]\nOpacity=55\nImage=/m/logo.png\nText=hi\n"
                                      "Watermark=1\nPosition=SouthEast\n"
                                      "[File Name]\nAdd Text=wm_\nFile Name=1\n[Batch]\nTools at once=3\n")
                               << QStringList{"origin?",
                                              "destination?",
                                              "Origin=/photos",
                                              "Destination=/marked",
                                              "Opacity=55",
                                              "Image=/m/logo.png",
                                              "Text=hi",
                                              "Watermark=1",
                                              "Position=SouthEast",
                                              "Add Text=wm_",
                                              "File Name=1",
                                              "tools=3"}
                               << text << addText << "SouthEast";
    // Missing keys keep the fallback; a missing Position means Center.
    QTest::newRow("an empty file") << QByteArray() << QStringList{"Position=Center"} << image << same
                                   << "Center";
    // An origin that is present but empty replaces the fallback folder with an empty string and
    // still sets HasOrigin. The item "Origin=" says the first, "origin?" the second.
    QTest::newRow("an empty origin is there")
        << QByteArray("[Files]\nOrigin=\n") << QStringList{"origin?", "Origin=", "Position=Center"} << image
        << same << "Center";
    // A number beyond the range goes to the nearest end: 150 becomes 100, and -5 in the next row
    // becomes 0. Text that is no number keeps the fallback's 33 instead.
    QTest::newRow("opacity above 100")
        << QByteArray("[Watermark]\nOpacity=150\n") << QStringList{"Opacity=100", "Position=Center"} << image
        << same << "Center";
    QTest::newRow("opacity below 0") << QByteArray("[Watermark]\nOpacity=-5\n")
                                     << QStringList{"Opacity=0", "Position=Center"} << image << same
                                     << "Center";
    QTest::newRow("opacity no number") << QByteArray("[Watermark]\nOpacity=much\n")
                                       << QStringList{"Position=Center"} << image << same << "Center";
    // Too large an index falls back to the last item, so 7 and 9 both become 1.
    QTest::newRow("indexes beyond the items: text, text added")
        << QByteArray("[Watermark]\nWatermark=7\n[File Name]\nFile Name=9\n")
        << QStringList{"Watermark=1", "File Name=1", "Position=Center"} << text << addText << "Center";
    // Indexes below zero all become -1, here from -4 and -1, and the job must still come out as
    // text with added text.
    QTest::newRow("indexes of none chosen: text, text added")
        << QByteArray("[Watermark]\nWatermark=-4\n[File Name]\nFile Name=-1\n")
        << QStringList{"Watermark=-1", "File Name=-1", "Position=Center"} << text << addText << "Center";
    // A word that is none of the nine leaves the job's own place.
    QTest::newRow("a word in other letters") << QByteArray("[Watermark]\nPosition=center\n")
                                             << QStringList{"Position=center"} << image << same << "North";
    // An empty word is kept as it was read, unlike a missing key, which reads as Center. The job
    // then finds no place in it and stays at North.
    QTest::newRow("an empty position")
        << QByteArray("[Watermark]\nPosition=\n") << QStringList{"Position="} << image << same << "North";
    // The mark's size and margin: whole percentages in range, else as it is, flush.
    QTest::newRow("size and margin") << QByteArray("[Watermark]\nSize=20\nMargin=3\n")
                                     << QStringList{"Size=20", "Margin=3", "Position=Center"} << image << same
                                     << "Center";
    // Out of range here means back to 0, not to the nearest end as for opacity: neither 4 nor 26
    // may show up in the values.
    QTest::newRow("size and margin out of range")
        << QByteArray("[Watermark]\nSize=4\nMargin=26\n") << QStringList{"Position=Center"} << image << same
        << "Center";
    QTest::newRow("size and margin no numbers")
        << QByteArray("[Watermark]\nSize=big\nMargin=-1\n") << QStringList{"Position=Center"} << image
        << same << "Center";
    QTest::newRow("tools at once below 0") << QByteArray("[Batch]\nTools at once=-2\n")
                                           << QStringList{"Position=Center"} << image << same << "Center";
    QTest::newRow("tools at once no number") << QByteArray("[Batch]\nTools at once=all\n")
                                             << QStringList{"Position=Center"} << image << same << "Center";
}

void TestSettingsJob::readsIntoAJob()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, values);
    QFETCH(int, kind);
    QFETCH(int, naming);
    QFETCH(QString, position);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("tessaly.ini");
    writeBytes(path, file);

    // The fallback differs from what the rows store, so a value that was read cannot be mistaken
    // for one that was kept. Its North also shows that a missing Position takes Center and not the
    // fallback.
    TSettingsValues fallback;
    fallback.Origin = QStringLiteral("/fallback/in");
    fallback.Destination = QStringLiteral("/fallback/out");
    fallback.Opacity = 33;
    fallback.Image = QStringLiteral("/fallback/mark.png");
    fallback.Text = QStringLiteral("fallback");
    fallback.AddText = QStringLiteral("fb_");
    fallback.Position = QStringLiteral("North");
    const TStoredSettings stored = ReadStoredSettings(path, fallback);

    TSettingsValues expected = fallback;
    // Looks up a row's item by key. The '=' is part of the prefix, so "Origin" does not match
    // "origin?", and section('=', 1) returns everything after the first '='. For "Origin=" that is
    // an empty string inside a filled optional, so value_or does not bring the fallback back.
    const auto value = [&values](const QString &key) {
        for (const QString &item : values) {
            if (item.startsWith(key + '='))
                return std::optional<QString>(item.section('=', 1));
        }
        return std::optional<QString>();
    };
    expected.Origin = value("Origin").value_or(expected.Origin);
    expected.Destination = value("Destination").value_or(expected.Destination);
    // Numbers take a detour through text so that value_or can serve them too: without an item, 33
    // becomes "33" and then 33 again.
    expected.Opacity = value("Opacity").value_or(QString::number(expected.Opacity)).toInt();
    expected.Image = value("Image").value_or(expected.Image);
    expected.Text = value("Text").value_or(expected.Text);
    expected.WatermarkIndex = value("Watermark").value_or(QString::number(expected.WatermarkIndex)).toInt();
    expected.AddText = value("Add Text").value_or(expected.AddText);
    expected.FileNameIndex = value("File Name").value_or(QString::number(expected.FileNameIndex)).toInt();
    expected.Position = value("Position").value_or(expected.Position);
    // Size and margin default to 0 here, since the fallback above sets neither of them.
    expected.MarkSize = value("Size").value_or("0").toInt();
    expected.Margin = value("Margin").value_or("0").toInt();
    QCOMPARE(stored.Values, expected);
    QCOMPARE(stored.HasOrigin, values.contains("origin?"));
    QCOMPARE(stored.HasDestination, values.contains("destination?"));
    // A negative or unreadable tool count has no item in its row, so 0 is expected for it.
    QCOMPARE(stored.ToolsAtOnce, value("tools").value_or("0").toInt());

    // The job as it stood before loading. Its North is what remains when the stored word names no
    // known place.
    TWatermarkJob before;
    before.Position = QStringLiteral("North");
    const TWatermarkJob job = JobFromSettings(stored.Values, before);
    QCOMPARE(int(job.Kind), kind);
    QCOMPARE(int(job.NameMode), naming);
    QCOMPARE(job.Position, position);
    QCOMPARE(job.Opacity, expected.Opacity);
    QCOMPARE(job.ImagePath, expected.Image);
    QCOMPARE(job.Text, expected.Text);
    QCOMPARE(job.NamePrefix, expected.AddText);
    QCOMPARE(job.OriginFolder, expected.Origin);
    QCOMPARE(job.DestinationFolder, expected.Destination);
    QCOMPARE(job.MarkSize, expected.MarkSize);
    QCOMPARE(job.Margin, expected.Margin);
}

QTEST_GUILESS_MAIN(TestSettingsJob)
#include "tst_settings_job.moc"
