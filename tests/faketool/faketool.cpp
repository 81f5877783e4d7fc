// Stand-in for an image tool in the launcher's tests. What it does is set by
// its environment:
//   FAKETOOL_LOG      file it appends its run to: a line "run", one line
//                     "arg <value>" per argument (UTF-8), and a line "end" once
//                     it has done everything else and is about to exit
//   FAKETOOL_SLEEP_MS milliseconds to sleep after recording the arguments
//   FAKETOOL_SLOW_ARG with FAKETOOL_SLOW_MS: milliseconds to sleep (before
//                     FAKETOOL_SLEEP_MS) when an argument contains this text
//   FAKETOOL_RELEASE  file whose appearance it waits for (checked every 10 ms,
//                     at most 60 s; after that it exits with code 124)
//   FAKETOOL_STDERR   text written to its error output
//   FAKETOOL_OUTPUT   "1": creates an empty file at its last argument's path,
//                     as an image tool writes its output picture
//   FAKETOOL_CRASH    "1": aborts instead of exiting
//   FAKETOOL_EXIT     its exit code (0 when unset)
//   FAKETOOL_PIDS     file it appends its process id to, one line a run,
//                     before anything else
//   FAKETOOL_SPAWN    "1": first starts one more copy of itself, without
//                     FAKETOOL_SPAWN and not waited for, as a tool starts a
//                     helper program (not on Windows)
// A run that writes into a preview's folder ("tessaly.preview-" in its last
// argument, or in the folder its path leads to) does none of this and exits 0
// at once.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
#include <unistd.h>
extern char **environ;
#endif

namespace {

#ifdef _WIN32
std::string Utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string Env(const char *name)
{
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t *value = _wgetenv(wide.c_str());
    return value ? Utf8(value) : std::string();
}
#else
std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}
#endif

std::filesystem::path PathOf(const std::string &utf8)
{
    return std::filesystem::u8path(utf8);
}

void AppendToLog(const std::string &text)
{
    const std::string log = Env("FAKETOOL_LOG");
    if (log.empty())
        return;
    std::ofstream out(PathOf(log), std::ios::binary | std::ios::app);
    out << text;
}

// False when the file did not appear in time.
bool WaitForRelease(const std::string &file)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code error;
    while (!std::filesystem::exists(PathOf(file), error)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Whether `output` is in a preview's folder: by its name, or by the folder a
// path through the program's hold on it (/proc/<pid>/fd/<n>) leads to.
bool InPreviewFolder(const std::string &output)
{
    const std::string mark = "tessaly.preview-";
    if (output.find(mark) != std::string::npos)
        return true;
    std::error_code unknown;
    const std::filesystem::path folder = std::filesystem::canonical(PathOf(output).parent_path(), unknown);
    return !unknown && folder.u8string().find(mark) != std::string::npos;
}

void NotePid()
{
    const std::string pids = Env("FAKETOOL_PIDS");
    if (pids.empty())
        return;
#ifdef _WIN32
    const long pid = long(_getpid());
#else
    const long pid = long(::getpid());
#endif
    std::ofstream(PathOf(pids), std::ios::binary | std::ios::app) << pid << "\n";
}

#ifndef _WIN32
char **g_argv = nullptr; // as main got them
#endif

// Starts this program once more, with the same arguments, and does not wait.
void SpawnHelper()
{
#ifndef _WIN32
    if (Env("FAKETOOL_SPAWN") != "1")
        return;
    ::unsetenv("FAKETOOL_SPAWN");
    pid_t helper = 0;
    ::posix_spawn(&helper, g_argv[0], nullptr, nullptr, g_argv, environ);
#endif
}

int Run(const std::vector<std::string> &arguments)
{
    // The picture under the position grid runs the tools too, into a folder
    // of its own: such a run is not part of what a test counts, and ends at once.
    if (!arguments.empty() && InPreviewFolder(arguments.back()))
        return 0;
    SpawnHelper();
    NotePid();
    std::string record = "run\n";
    for (const std::string &argument : arguments)
        record += "arg " + argument + "\n";
    AppendToLog(record);

    const std::string slowArgument = Env("FAKETOOL_SLOW_ARG");
    if (!slowArgument.empty()) {
        for (const std::string &argument : arguments) {
            if (argument.find(slowArgument) != std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(Env("FAKETOOL_SLOW_MS").c_str())));
                break;
            }
        }
    }

    const std::string sleepMs = Env("FAKETOOL_SLEEP_MS");
    if (!sleepMs.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(sleepMs.c_str())));

    const std::string release = Env("FAKETOOL_RELEASE");
    if (!release.empty() && !WaitForRelease(release))
        return 124;

    const std::string errorText = Env("FAKETOOL_STDERR");
    if (!errorText.empty()) {
        std::fputs(errorText.c_str(), stderr);
        std::fflush(stderr);
    }

    if (Env("FAKETOOL_OUTPUT") == "1" && !arguments.empty())
        std::ofstream(PathOf(arguments.back()), std::ios::binary);

    if (Env("FAKETOOL_CRASH") == "1")
        std::abort();

    AppendToLog("end\n");
    return std::atoi(Env("FAKETOOL_EXIT").c_str());
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t **argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(Utf8(argv[i]));
    return Run(arguments);
}
#else
int main(int argc, char **argv)
{
    g_argv = argv;
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
