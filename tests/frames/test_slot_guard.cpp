// A window's slot that fails shows the error and leaves the window alive: nothing reaches Qt's
// signal code, whose behaviour with an exception in flight is undefined.
#include <QComboBox>
#include <QPushButton>

#include <stdexcept>

#include "frames_fixture.h"
#include "slot_guard.h"

using namespace dalmoset;
using dalmoset::testing::FramesTest;

TEST_F(FramesTest, AFailingSlotShowsItsErrorAndTheNextClickStillWorks) {
    QPushButton button;
    int calls = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, GuardSlot([&] {
        if (++calls == 1) throw std::runtime_error("Lost connection to server during query");
    }));
    EXPECT_NO_THROW(button.click());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].kind, MessageKind::Error);
    EXPECT_EQ(dialogs.messages()[0].text, "Lost connection to server during query");
    button.click();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(dialogs.messages().size(), 1u);

    // A slot that takes the signal's argument gets it.
    QComboBox combo;
    combo.addItems({"a", "b"});
    int chosen = -1;
    QObject::connect(&combo, &QComboBox::activated, &combo, GuardSlot([&](int index) { chosen = index; }));
    emit combo.activated(1);
    EXPECT_EQ(chosen, 1);
}
