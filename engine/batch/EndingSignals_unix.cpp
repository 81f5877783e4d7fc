// The Unix half of EndingSignals.h.

#include "EndingSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe the handler writes to and the event loop reads from.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_first = 0;
// This program's process. A process it starts runs this handler too, from its
// start until it runs its own program (it may even share this one's memory
// until then), and a signal to the program's group reaches it there as well:
// that one is the program's signal, already noted by the program itself.
pid_t g_program = 0;

extern "C" void NoteEndingSignal(int signal)
{
    if (::getpid() != g_program)
        return;
    const int saved = errno;
    if (g_first == 0)
        g_first = signal;
    const char note = 1;
    // Non-blocking: a full pipe already holds a note.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &note, 1);
    errno = saved;
}

} // namespace

void QuitOnEndingSignals(bool interrupt)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_program = ::getpid();
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        // One note a signal. Each is a request to quit: the first as a
        // session's end (the windows are closed, a window whose batch runs
        // hides and lets its photos finish, and the application quits), a
        // further one ends the tools at work at once (TToolLauncher).
        char notes[16];
        ssize_t count = 0;
        while ((count = ::read(g_pipe[0], notes, sizeof notes)) > 0) {
            for (ssize_t i = 0; i < count; ++i)
                QCoreApplication::quit();
        }
    });
    struct sigaction action = {};
    action.sa_handler = NoteEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        if (signal == SIGINT && !interrupt)
            continue;
        // A signal the program was started ignoring stays ignored (`nohup`,
        // a shell's background job without job control).
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int FirstEndingSignal()
{
    return g_first;
}
