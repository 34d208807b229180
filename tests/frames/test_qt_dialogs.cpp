// The Qt dialogs reach the program's own question and input windows. (The unattended dialogs
// are tested with the common library, where they live.)
#include <QTest>
#include <QTimer>

#include "frames_fixture.h"
#include "program_log.h"
#include "qt_dialogs.h"
#include "small_dialogs.h"

using namespace dalmoset;
using dalmoset::testing::FramesTest;

TEST_F(FramesTest, QtDialogsUseTheProgramsOwnWindows) {
    QtDialogs qt;
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<YesNoForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->YesButton->click();
    });
    EXPECT_TRUE(qt.AskYesNo("", "Go on?", false));

    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<InputForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        QTest::mouseClick(form->CloseImage, Qt::LeftButton);
    });
    EXPECT_EQ(qt.InputText("", "Search for:", "", false), std::nullopt);  // cancel is told apart

    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<InputForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->InputEdit->currentText(), "start");
        form->InputEdit->setEditText("");
        form->OkButton->click();
    });
    EXPECT_EQ(qt.InputText("", "Search for:", "start", false), std::optional<std::string>(""));

    // No initial text: the last input is offered, except to a secret input.
    WriteString("LastInputStr", "forrige svar");
    std::vector<QString> offered;
    for (bool secret : {false, true}) {
        QTimer::singleShot(0, [&offered] {
            auto* form = qobject_cast<InputForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            offered.push_back(form->InputEdit->currentText());
            form->OkButton->click();
        });
        qt.InputText("", "Search for:", "", secret);
    }
    EXPECT_EQ(offered, (std::vector<QString>{"forrige svar", ""}));
}
