/*
 * Starts a program as a child process, waits for it to end and gives back its exit code with the
 * text it wrote. Run and RunWith send both output streams to files and read them once the child
 * has ended; RunWithTerminalStderr collects standard error from a terminal while the child is
 * still running. In the child, the branch after the fork ends in Execute, which does not return,
 * so the code below that branch belongs to the parent alone. When the fork fails, the caller gets
 * the ProgramRun as it was constructed.
 */
#include "tests/match/MatchTestSupport.h"

// Running a program the POSIX way: fork, the child's standard streams set up with dup2, then
// execv; a pseudo-terminal from forkpty where standard error must be a terminal.

#include <cstdio>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace MatchTestSupport {

namespace {

// The emulator that runs the build's programs in a cross build (empty list otherwise).
const char* const kProgramRunner[] = {HARRISSIFT_PROGRAM_RUNNER nullptr};

}  // namespace

// Replaces the calling process, so it is for the child side of a fork. The runner's words, if
// there are any, come first and argv[0] is then the runner, with the program as its argument. The
// pointers are borrowed from the strings, which must stay unchanged until execv has taken them.
void Execute(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const char* const* word = kProgramRunner; *word != nullptr; ++word) {
        argv.push_back(const_cast<char*>(*word));
    }
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv has failed. _exit ends the child without running the exit handlers
    // it copied from the parent.
    _exit(127);
}

namespace {

// Reaps the child. A child ended by a signal has no exit code and gives -1, which cannot be
// mistaken for a real code, since those are 0 to 255.
int ExitCodeOf(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string ReadText(const std::string& path) {
    std::vector<unsigned char> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

ProgramRun RunWithTerminalStderr(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder) {
    ProgramRun run;
    std::string outPath = folder + "/stdout.txt";
    std::fflush(nullptr);
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        // forkpty has made the terminal all three standard streams of the child. Only standard
        // output is moved to a file, so what the parent reads from the terminal is not mixed with
        // it.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
        Execute(program, arguments);
    }
    if (child < 0) return run;
    char buffer[4096];
    // The terminal is drained before the wait: a child blocked on a full terminal would not end,
    // and the parent would wait for it without end.
    for (;;) {
        ssize_t got = read(terminal, buffer, sizeof(buffer));
        if (got <= 0) break;  // EIO once the program has closed the terminal
        run.err.append(buffer, static_cast<size_t>(got));
    }
    close(terminal);
    run.exitCode = ExitCodeOf(child);
    run.out = ReadText(outPath);
    return run;
}

ProgramRun RunWith(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, const RunSetup& setup) {
    ProgramRun run;
    std::string outPath = setup.outPath.empty() ? folder + "/stdout.txt" : setup.outPath;
    std::string errPath = folder + "/stderr.txt";
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
            _exit(127);
        }
        close(out);
        close(err);
        if (setup.closeStandardInput) close(STDIN_FILENO);
        if (!setup.inPath.empty()) {
            const int in = open(setup.inPath.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(127);
            close(in);
        }
        // Closed last, after the file for standard error has been created, so that the parent
        // still finds a file to read, an empty one.
        if (setup.closeStandardError) close(STDERR_FILENO);
        Execute(program, arguments);
    }
    if (child < 0) return run;
    run.exitCode = ExitCodeOf(child);
    // A device such as /dev/full reads without end.
    struct stat info;
    if (stat(outPath.c_str(), &info) == 0 && S_ISREG(info.st_mode)) run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
}

ProgramRun Run(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder) {
    return RunWith(program, arguments, folder, RunSetup());
}

}  // namespace MatchTestSupport
