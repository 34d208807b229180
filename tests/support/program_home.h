// A throwaway home for running the program as its own process, the way a scheduler or an
// administrator's shell runs it: settings under APPDATA, no display, nothing of the tester's own.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace dalmoset::testing {

// How a run of the program ended; code -2 when it crashed or was killed.
struct ProgramOutcome {
    int code = -1;
    std::string out, err;
};

// A run as the tests read it: standard output in lines (blank ones left out), standard error,
// and the JSON report of the last line.
struct ProgramRun {
    int code = -1;
    std::vector<std::string> lines;  // standard output
    std::string errors;
    QJsonObject report;  // the last line
    bool HasOnStandardOutput(const std::string& text) const;
    // On either stream: an error line goes to standard error only.
    bool Has(const std::string& text) const;
    std::string Output() const;
};
ProgramRun ReadProgramRun(const ProgramOutcome& outcome);

// The program the test target was built against (its DALMOSET_PROGRAM), when there is one.
inline QString TestedProgram() {
#ifdef DALMOSET_PROGRAM
    return QStringLiteral(DALMOSET_PROGRAM);
#else
    return QString();
#endif
}

class ProgramHome {
public:
    // Throws when no temporary folder can be made.
    explicit ProgramHome(QString program = TestedProgram());
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

    // The home itself, without a trailing slash.
    std::string Root() const { return home_.path().toStdString(); }
    QString Path() const { return home_.path(); }
    // The settings folder of the suite (APPDATA/Pelkmar/etc/), made when asked for: until then
    // the home holds nothing the program did not write.
    std::string Etc() const { return Folder("appdata/Pelkmar/etc"); }
    // A folder of the home, made; with a trailing slash.
    std::string Folder(const std::string& name) const;

    // HOME, USERPROFILE and APPDATA point into the home; no display and no platform are named, so an
    // unattended run must need none. Tests may change it before a run.
    QProcessEnvironment& Environment() { return env_; }
    // Where the program runs; the home itself unless set.
    void SetWorkingDirectory(const std::string& dir) { workingDirectory_ = QString::fromStdString(dir); }

    // program: another program than the home's, when given.
    std::unique_ptr<QProcess> Start(const QStringList& args, const QString& program = QString()) const;
    // Waits for the program to end; kills it and records a failure when it does not end in time.
    static ProgramOutcome Finish(QProcess& program, int milliseconds = 180000);
    // Start, the input on standard input (then closed), Finish.
    ProgramOutcome Run(const QStringList& args, const std::string& input = std::string(),
                       int milliseconds = 180000) const;
    // Another program (a script, a helper), run to its end; its exit code.
    int Execute(const QString& program, const QStringList& args) const;
    // The program with a pseudo-terminal as its standard input, output and error (what it writes
    // to either lands in out); answer is typed once the output shows prompt.
    ProgramOutcome RunOnTerminal(const std::vector<std::string>& args, const std::string& prompt = std::string(),
                                 const std::string& answer = std::string()) const;

private:
    QTemporaryDir home_;
    QString program_;
    QString workingDirectory_;
    QProcessEnvironment env_;
};

}  // namespace dalmoset::testing
