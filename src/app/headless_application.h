// The application object of the runs without windows: Qt must never see an exception, so every
// event is delivered under a catch that reports the error through the dialogs and goes on.
#pragma once

#include <QCoreApplication>

namespace dalmoset {

class HeadlessApplication : public QCoreApplication {
public:
    HeadlessApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace dalmoset
