#include "program_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <stdexcept>

namespace dalmoset::testing {

ProgramHome::ProgramHome(QString program) : program_(std::move(program)) {
    if (!home_.isValid()) throw std::runtime_error("no temporary folder for the program's home");
    workingDirectory_ = home_.path();
    etc_ = Folder("appdata/Pelkmar/etc");
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("APPDATA", home_.path() + "/appdata");
    env_.insert("HOME", home_.path());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env_.remove(name);
}

std::string ProgramHome::Folder(const std::string& name) const {
    const QString path = home_.path() + "/" + QString::fromStdString(name);
    QDir().mkpath(path);
    return path.toStdString() + "/";
}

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
    if (!program.waitForFinished(milliseconds)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << program.arguments().join(' ').toStdString() << ": the program did not end";
        return o;
    }
    o.code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    o.out = program.readAllStandardOutput().toStdString();
    o.err = program.readAllStandardError().toStdString();
    return o;
}

ProgramOutcome ProgramHome::Run(const QStringList& args, const std::string& input, int milliseconds) const {
    auto program = Start(args);
    if (!input.empty()) program->write(input.data(), qint64(input.size()));
    program->closeWriteChannel();
    return Finish(*program, milliseconds);
}

}  // namespace dalmoset::testing
