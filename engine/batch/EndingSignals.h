#pragma once

// The signals a system sends a program it wants ended (SIGTERM at a shutdown
// or from `kill`, SIGHUP when the terminal or the session it runs in goes,
// SIGINT from Ctrl+C in its terminal) end this program as a quit does: the
// window closes and saves the settings, the photos at work are finished and
// put in place, no further one is started. Without this such a signal ends
// the program at once, leaving the tools' copies hidden in the work folder.
// Each further such signal is a further quit, which ends the tools at work at
// once (their copies go with the work folder). A signal that reaches, beside
// the program, a process the program has started but which does not yet run
// its own program (a signal to the group while a tool starts) is still one
// quit. A signal the program was started ignoring (`nohup`) stays ignored.
//
// Call once the application object exists, before its event loop runs: the
// signal only notes itself (on a pipe), and the event loop turns the note
// into QCoreApplication::quit(). Does nothing where there are no such
// signals (Windows).
//
// `interrupt`: SIGINT (Ctrl+C in the terminal) ends the program that way
// too; false leaves it as it is.
void QuitOnEndingSignals(bool interrupt = true);

// The first of those signals the program was sent, or 0 when none was: a
// program without a window tells it by its exit status (128 + the number).
int FirstEndingSignal();
