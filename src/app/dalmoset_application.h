// The application object: Qt must never see an exception, so every event is delivered under a
// catch that shows the standard error box and lets the program go on.
#pragma once

#include <QApplication>

namespace dalmoset {

class DalmosetApplication : public QApplication {
public:
    DalmosetApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace dalmoset
