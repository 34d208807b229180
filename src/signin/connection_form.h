// The connection window: a small status window shown while the directory is consulted.
#pragma once

#include <QLabel>

#include "dialog_form.h"
#include "directory.h"

namespace dalmoset {

class ConnectionForm : public DialogForm {
    Q_OBJECT
public:
    explicit ConnectionForm(QWidget* parent = nullptr);

    QLabel* GreenCat = nullptr;
    QLabel* MessageLabel = nullptr;

    void SetStatus(const QString& text);

protected:
    void FormClose() override;
};

// Makes the connection window of the directory code a real window (the GUI calls this once).
void InstallConnectionWindow();

}  // namespace dalmoset
