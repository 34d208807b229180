/*
 * Runs the program under test in a private temporary home with a controlled environment. Start
 * launches it, Finish waits for it or kills it, and Run combines the two while feeding standard
 * input. Execute does the same for any other program in that home. ReadProgramRun turns an outcome
 * into non-empty output lines plus a JSON report taken from the last line. RunOnTerminal runs the
 * program under a pseudo-terminal and can answer one prompt.
 */
#include "program_home.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QJsonDocument>
#include <cerrno>
#include <stdexcept>

namespace dalmoset::testing {

ProgramHome::ProgramHome(QString program) : program_(std::move(program)) {
    if (!home_.isValid()) throw std::runtime_error("no temporary folder for the program's home");
    workingDirectory_ = home_.path();
    env_ = QProcessEnvironment::systemEnvironment();
    // All three home variables point at the temporary folder, so settings land there whichever one
    // the program reads.
    env_.insert("APPDATA", home_.path() + "/appdata");
    env_.insert("HOME", home_.path());
    env_.insert("USERPROFILE", home_.path());
    // Nothing of the tester's own: the program log goes under the home too.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_STATE_HOME", "XDG_CONFIG_HOME",
                             "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env_.remove(name);
    // The program speaks the locale's language: the tests read its English unless they ask otherwise.
    env_.insert("LANG", "C.UTF-8");
}

// mkpath creates missing parents and succeeds if the folder already exists. The trailing slash
// lets callers append a file name directly, as in Folder("etc") + "pelkmar.ini".
std::string ProgramHome::Folder(const std::string& name) const {
    const QString path = home_.path() + "/" + QString::fromStdString(name);
    QDir().mkpath(path);
    return path.toStdString() + "/";
}

// An empty path means program_. A failed start is recorded as a test failure, but the process is
// still returned.
std::unique_ptr<QProcess> ProgramHome::Start(const QStringList& args, const QString& path) const {
    const QString name = path.isEmpty() ? program_ : path;
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(env_);
    program->setWorkingDirectory(workingDirectory_);
    program->start(name, args);
    EXPECT_TRUE(program->waitForStarted(30000)) << name.toStdString() << ": " << program->errorString().toStdString();
    return program;
}

ProgramOutcome ProgramHome::Finish(QProcess& program, int milliseconds) {
    ProgramOutcome o;
    // On timeout the process is killed and reaped, and the outcome keeps its default fields.
    if (!program.waitForFinished(milliseconds)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << program.arguments().join(' ').toStdString() << ": the program did not end";
        return o;
    }
    // -2 marks a crash, so it cannot be confused with any real exit code.
    o.code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    o.out = program.readAllStandardOutput().toStdString();
    o.err = program.readAllStandardError().toStdString();
    return o;
}

ProgramOutcome ProgramHome::Run(const QStringList& args, const std::string& input, int milliseconds) const {
    auto program = Start(args);
    if (!input.empty()) program->write(input.data(), qint64(input.size()));
    // Closing the write channel gives a program that reads standard input its end of input instead
    // of a wait for more.
    program->closeWriteChannel();
    return Finish(*program, milliseconds);
}

int ProgramHome::Execute(const QString& program, const QStringList& args) const {
    const auto proc = Start(args, program);
    const ProgramOutcome o = Finish(*proc);
    // A crash (-2) fails the test here.
    EXPECT_GE(o.code, 0) << program.toStdString() << ": " << o.err;
    return o.code;
}

bool ProgramRun::HasOnStandardOutput(const std::string& text) const {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

bool ProgramRun::Has(const std::string& text) const {
    return HasOnStandardOutput(text) || errors.find(text) != std::string::npos;
}

std::string ProgramRun::Output() const {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all + errors;
}

// Whitespace-only lines are dropped, and the last remaining line is read as a JSON object. For
// stdout "working\n\n{\"ok\":true}\n", lines holds "working" and "{\"ok\":true}", and report holds
// ok=true. A last line that is not a JSON object gives an empty report.
ProgramRun ReadProgramRun(const ProgramOutcome& outcome) {
    ProgramRun r;
    r.code = outcome.code;
    for (const QByteArray& l : QByteArray::fromStdString(outcome.out).split('\n'))
        if (!l.trimmed().isEmpty()) r.lines.push_back(l.toStdString());
    r.errors = outcome.err;
    if (!r.lines.empty()) r.report = QJsonDocument::fromJson(QByteArray::fromStdString(r.lines.back())).object();
    return r;
}

// The pseudo-terminal carries both standard output and standard error, so everything lands in out
// and err stays empty.
ProgramOutcome ProgramHome::RunOnTerminal(const std::vector<std::string>& args, const std::string& prompt,
                                          const std::string& answer) const {
    // Everything the child needs is made before the fork: after it, only exec.
    const std::string program = program_.toStdString();
    std::vector<std::string> envText;
    // A terminal that can redraw a line, whatever terminal (or none) the tests run under.
    QProcessEnvironment env = env_;
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    for (const QString& entry : env.toStringList()) envText.push_back(entry.toStdString());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string work = workingDirectory_.toStdString();

    winsize size{};
    size.ws_row = 40;
    // 200 columns keep long lines from wrapping in the captured text.
    size.ws_col = 200;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        // Exit code 126 means the working directory could not be entered, and 127 means the exec
        // failed.
        if (chdir(work.c_str()) != 0) _exit(126);
        // execve does not search PATH, so program_ must be a path to the program.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ProgramOutcome o;
    if (child < 0) {
        ADD_FAILURE() << "forkpty: " << errno;
        return o;
    }
    char buffer[4096];
    // An empty prompt means nothing is ever written to the terminal.
    bool answered = prompt.empty();
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the program has ended and the terminal is gone
        o.out.append(buffer, size_t(n));
        // The search covers all output so far, so a prompt split across two reads still matches.
        // The answer is written only once.
        if (!answered && o.out.find(prompt) != std::string::npos) {
            answered = true;
            // The program switched the echo off before it showed the prompt.
            EXPECT_EQ(write(master, answer.data(), answer.size()), ssize_t(answer.size()));
        }
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    // Death by a signal gives -2, as in Finish.
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    return o;
}

}  // namespace dalmoset::testing
