// The program information window: its values and where its clicks lead.
#include <QFileInfo>
#include <QTimer>

#include "dalmoset_version.h"
#include "editor.h"
#include "http_download_form.h"
#include "http_test_server.h"
#include "system_info.h"
#include "test_signing.h"
#include "tools_fixture.h"
#include "update_source_for_tests.h"
#include "web_reader.h"

using namespace dalmoset;
using namespace dalmoset::testing;

namespace {

// Each test gets a shown SystemInfoForm. The server fields are set before the form is made, and
// the label check expects them in ServerLabel.
class SystemInfo : public ToolsHome {
protected:
    void SetUp() override {
        ToolsHome::SetUp();
        Work().ServerHost = "db.example:3307";
        Work().ServerDatabase = "firma";
        form = std::make_unique<SystemInfoForm>();
        form->show();
    }
    void TearDown() override {
        // The form goes first. The editor a value click left behind is then deleted, so the next
        // test starts with none.
        form.reset();
        if (EditorForm* editor = CurrentEditorForm()) delete editor;
        // Only the update test sets updater, so the removal happens only after that test.
        if (!updater.empty()) QFile::remove(QString::fromStdString(updater));
        // The update test ends with Aborting() true; it is set back to false here.
        SetAborting(false);
        ToolsHome::TearDown();
    }
    std::unique_ptr<SystemInfoForm> form;
    std::string updater;
};

}  // namespace

TEST_F(SystemInfo, ShowsProgramAndEnvironment) {
    EXPECT_EQ(form->HeaderLabel->text(), "Dalmoset");
    // "/64" is appended to the version number.
    EXPECT_EQ(form->VersionLabel->text(), DALMOSET_VERSION_NUMBER "/64");
    EXPECT_EQ(form->DateLabel->text(), DALMOSET_VERSION_DATE);
    EXPECT_EQ(form->BuildLabel->text(), DALMOSET_VERSION_BUILD);
    EXPECT_EQ(form->UpdateCaption->text(), "Update No .:");
    EXPECT_EQ(form->ProgramFileLink->text().toStdString(), ProgramFilePath());
    // Host and database are joined by two spaces and "Database:".
    EXPECT_EQ(form->ServerLabel->text(), "db.example:3307  Database: firma");
    EXPECT_EQ(form->SystemVersionLink->text().toStdString(), SystemVersionText());
    EXPECT_NE(SystemVersionText().find(" Version: "), std::string::npos);
    EXPECT_EQ(form->UpdateLabel->text(), "Download the latest version of the program");
}

TEST_F(SystemInfo, ValueClicksShowTheLogAndSettingsFile) {
    SetLogToFile(true);
    WriteLog("INFO: fra systeminformasjon");
    for (ClickImage* value : {form->ProgramFileLink, form->SystemVersionLink, form->ServerLabel, form->IpAddressLink}) {
        // Hiding any editor from the previous round makes the visibility check prove that this
        // click showed it.
        if (EditorForm* editor = CurrentEditorForm()) editor->hide();
        value->clicked();
        ASSERT_NE(CurrentEditorForm(), nullptr) << value->objectName().toStdString();
        EXPECT_TRUE(CurrentEditorForm()->isVisible());
        EXPECT_EQ(CurrentEditorForm()->HeaderLabel->text().toStdString(), ProgramLogFileName());
        EXPECT_NE(CurrentEditorForm()->MainText->toPlainText().indexOf("INFO: fra systeminformasjon"), -1);
    }
    // The settings file is not opened in the editor; it is handed to the desktop.
    form->SettingsFileLink->clicked();
    ASSERT_EQ(hooks->opened.size(), 1u);
    EXPECT_EQ(hooks->opened[0].file, IniFileName());
}

// With StandardNettleser false, the maker link goes to the desktop and no web reader is made.
TEST_F(SystemInfo, WebSiteOpensOutsideByDefault) {
    WriteBool("StandardNettleser", false);
    form->MakerImage->clicked();
    ASSERT_EQ(hooks->opened.size(), 1u);
    EXPECT_EQ(hooks->opened[0].file, kMakerWebAddress);
    EXPECT_EQ(CurrentWebReader(), nullptr);
}

TEST_F(SystemInfo, ProgramUpdateStartsUpdaterAndEndsProgram) {
    HttpTestServer server(HttpTestServer::Protocol::Https);
    TestUpdateSource().baseAddress = server.Base();
    const std::string name = UpdaterProgramName();
    updater = UpdaterProgramPath();
    // A leftover updater is removed, so the executable check proves that this download wrote it.
    QFile::remove(QString::fromStdString(updater));

    // A program whose signature does not verify is not installed, so the program goes on.
    const QByteArray program("#!/bin/sh\nexit 0\n");
    server.files[name] = {program};
    // The signature is made over other bytes, so verification fails and nothing is installed.
    server.files[name + ".sig"] = {TestSigningKey().Sign("something else")};
    form->UpdateLabel->clicked();
    EXPECT_FALSE(Aborting());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(hooks->opened.empty());
    ASSERT_EQ(dialogs.messages().size(), 2u);  // the refused download, then why nothing started
    EXPECT_NE(dialogs.messages()[1].text.find("could not be updated"), std::string::npos);

    server.files[name + ".sig"] = {TestSigningKey().Sign(program)};
    // An updater that cannot be started leaves the program running and says so.
    hooks->openSucceeds = false;
    form->UpdateImage->clicked();
    EXPECT_FALSE(Aborting());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(dialogs.messages().size(), 3u);
    EXPECT_NE(dialogs.messages()[2].text.find("could not be started"), std::string::npos);

    hooks->openSucceeds = true;
    // The failed open in the second round was still recorded; clearing it makes index 0 this
    // round's open.
    hooks->opened.clear();
    form->UpdateImage->clicked();
    ASSERT_EQ(hooks->opened.size(), 1u);
    EXPECT_EQ(hooks->opened[0].file, updater);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(updater)).isExecutable());
    EXPECT_TRUE(Aborting());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(SystemInfo, ModalWindowClosesAndIsGone) {
    // The fixture's form is dropped, so the only visible SystemInfoForm is the one
    // ShowSystemInformation makes.
    form.reset();
    QWidget owner;
    owner.show();
    bool seen = false;
    // A zero timer fires only once the window's own event loop runs, so the check happens while
    // the window is open.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* info = qobject_cast<SystemInfoForm*>(w); info && info->isVisible()) {
                seen = info->windowModality() == Qt::WindowModal && info->parentWidget() == &owner;
                info->close();
            }
        }
    });
    ShowSystemInformation(&owner);
    EXPECT_TRUE(seen);
    // No SystemInfoForm child is left under owner, so the window is gone after it closes.
    EXPECT_TRUE(owner.findChildren<SystemInfoForm*>().isEmpty());
}
