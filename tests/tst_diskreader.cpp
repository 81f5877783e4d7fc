// Reads of the disk away from the owner's thread: they run in order on one
// thread of the reader's own while the owner's events go on, a wait can be
// given up while a read hangs, and a program whose read never returns still
// ends. The hang is a real one: a read of a pipe nobody writes to.

#include "DiskReader.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// A read that hangs until a byte is written to its pipe.
class THangingPipe
{
public:
    THangingPipe() { m_ok = ::pipe(m_fds) == 0; }
    ~THangingPipe()
    {
        Let();
        // The read end stays open: a read still waiting must not see it go.
    }
    bool Ok() const { return m_ok; }
    // Blocks the calling thread until Let().
    void Hang(std::atomic<bool> &entered) const
    {
        entered = true;
        char byte = 0;
        while (::read(m_fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void Let()
    {
        if (m_ok && !m_let) {
            m_let = true;
            const char byte = 1;
            (void)!::write(m_fds[1], &byte, 1);
        }
    }

private:
    int m_fds[2] = {-1, -1};
    bool m_ok = false;
    bool m_let = false;
};

constexpr const char *kChildVariable = "TESSALY_DISKREADER_CHILD";

// The child program: a read that never returns, then the end of main.
int RunChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto *pipe = new THangingPipe; // never destroyed: nobody ever lets it go
    auto entered = std::make_shared<std::atomic<bool>>(false);
    TDiskReader reader;
    reader.Start([pipe, entered] { pipe->Hang(*entered); });
    while (!*entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 3;
}

} // namespace

class TestDiskReader : public QObject
{
    Q_OBJECT

private slots:
    void readsRunInOrderOnOneThreadOfTheirOwn();
    void aWaitGivenUpLeavesTheReadHanging();
    void aProgramWhoseReadNeverReturnsStillEnds();
};

void TestDiskReader::readsRunInOrderOnOneThreadOfTheirOwn()
{
    TDiskReader reader;
    QSignalSpy done(&reader, &TDiskReader::Done);
    auto order = std::make_shared<std::vector<int>>();
    auto threads = std::make_shared<std::vector<std::thread::id>>();
    for (int i = 0; i < 3; ++i) {
        reader.Start([order, threads, i] {
            order->push_back(i);
            threads->push_back(std::this_thread::get_id());
        });
    }
    QVERIFY(reader.Busy());
    QVERIFY(reader.Wait());
    QVERIFY(!reader.Busy());
    QCOMPARE(done.count(), 3);
    QCOMPARE(*order, (std::vector<int>{0, 1, 2}));
    QVERIFY(threads->at(0) != std::this_thread::get_id());
    QCOMPARE(threads->at(1), threads->at(0));
    QCOMPARE(threads->at(2), threads->at(0));

    // A later read is served by the same thread.
    reader.Start([threads] { threads->push_back(std::this_thread::get_id()); });
    QVERIFY(reader.Wait());
    QCOMPARE(threads->at(3), threads->at(0));
}

void TestDiskReader::aWaitGivenUpLeavesTheReadHanging()
{
    THangingPipe pipe;
    QVERIFY(pipe.Ok());
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    {
        TDiskReader reader;
        reader.Start([&pipe, entered, returned] {
            pipe.Hang(*entered);
            *returned = true;
        });
        // The owner's timers fire while the read hangs; one gives the wait up.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            if (*entered && ++ticks == 20)
                reader.Abandon();
        });
        ticker.start(5);
        QVERIFY(!reader.Wait());
        QCOMPARE(ticks, 20);
        QVERIFY(reader.Busy());
        QVERIFY(!*returned);
        // The reader goes while its read hangs.
    }
    pipe.Let();
    QTRY_VERIFY(*returned);
}

void TestDiskReader::aProgramWhoseReadNeverReturnsStillEnds()
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // Generous: a program that waits for its reading thread never ends.
    QVERIFY2(child.waitForFinished(60000), "the program did not end while its read hung");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 3);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return RunChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDiskReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_diskreader.moc"
