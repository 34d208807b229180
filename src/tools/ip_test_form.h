// The connection test of a server name and port, with its small status window: the mail
// settings use it for their "Test" buttons. A TCP connection is opened and closed; nothing is sent.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "frame_widgets.h"

namespace dalmoset {

inline constexpr int kConnectTimeoutMs = 10000;

class IPTestForm : public QDialog {
    Q_OBJECT
public:
    explicit IPTestForm(QWidget* parent = nullptr);

    Panel* ContentPanel = nullptr;
    QLabel* StatusLabel = nullptr;
    QPushButton* OkButton = nullptr;

    void OkClick();
};

// The window while one exists (it is created on first use and kept).
IPTestForm* CurrentIPTestForm();

// 0 when a connection to host:port could be made, -1 otherwise. With `report` set, a failure
// leaves the window open with the reason until its OK button is pressed; the call never waits.
int TestConnection(const std::string& host, int port, bool report);

}  // namespace dalmoset
