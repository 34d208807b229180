/*
 * Builds and runs the program information window: a two-column grid of captions and values, then
 * action rows for the program update and the settings exchange. The constructor lays out the
 * widgets and wires their clicks. FormShow fills in the texts each time the program shows the
 * window, so server, database and IP are read anew at that moment. The value links open the log,
 * and the settings file link flushes the settings and opens the file. The update row runs
 * ProgramUpdateClick, which ends the program only after the updater has started.
 */
#include "system_info.h"

#include <QApplication>
#include <QGridLayout>
#include <QShowEvent>
#include <QSysInfo>

#include "common_services.h"
#include "dalmoset_version.h"
#include "dialogs.h"
#include "frame_env.h"
#include "frame_pictures.h"
#include "http_download_form.h"
#include "log_view.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "user_parameters.h"
#include "web_reader.h"
#include "work_state.h"

namespace dalmoset {

// Joins three QSysInfo values into one line: the product name, " Version: " with the product
// version, and " Build: " with the kernel version.
std::string SystemVersionText() {
    return QSysInfo::prettyProductName().toStdString() + " Version: " + QSysInfo::productVersion().toStdString() +
           " Build: " + QSysInfo::kernelVersion().toStdString();
}

SystemInfoForm::SystemInfoForm(QWidget* parent) : DialogForm("SystemInfoForm", QSize(977, 607), parent) {
    HeaderLabel->setStyleSheet("color: green; font-weight: bold;");

    MakerImage = new ClickImage("Image4", Headerpanel);
    MakerImage->setFixedSize(55, 55);
    MakerImage->setPixmap(DrawPicture(Picture::Database, QSize(48, 48), QColor(0, 110, 0)));
    MakerImage->setToolTip("www.pelkmar.no");
    headerLayout_->addWidget(MakerImage);

    auto* grid = new QGridLayout(Body);
    grid->setContentsMargins(40, 20, 40, 20);
    grid->setHorizontalSpacing(24);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // The row helpers share `row`. caption fills column 0 without advancing it, while plain and
    // clickable fill column 1 and then advance, so each caption must be followed by its value or
    // the next caption lands in the same cell.
    auto caption = [&](const char* name) {
        auto* label = new QLabel(Body);
        label->setObjectName(name);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        return label;
    };
    auto plain = [&](const char* name) {
        auto* label = new QLabel(Body);
        label->setObjectName(name);
        grid->addWidget(label, row++, 1);
        return label;
    };
    auto clickable = [&](const char* name) {
        auto* label = new ClickImage(name, Body);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        grid->addWidget(label, row++, 1);
        return label;
    };
    VersionCaption = caption("Label8");
    VersionLabel = plain("SystemLAbel");
    DateCaption = caption("SystemDato");
    DateLabel = plain("SystemDatoLabel");
    UpdateCaption = caption("Label4");
    BuildLabel = plain("SystemBuildt");
    ProgramFileCaption = caption("Label5");
    ProgramFileLink = clickable("Prog");
    // The settings file has no caption of its own, so it takes the next row's column 1, under the
    // program file.
    SettingsFileLink = clickable("inifilen");
    SystemCaption = caption("Label2");
    SystemCaption->setText("System:");
    SystemVersionLink = clickable("WinVersion");
    ServerCaption = caption("Label11");
    ServerLabel = clickable("ServerLabel");
    IpCaption = caption("Label9");
    IpCaption->setText("IP:");
    IpAddressLink = clickable("MyIP");
    // An empty row takes all spare height, which pushes the action rows to the bottom of the body.
    grid->setRowStretch(row++, 1);

    // Makes one action row with the icon in column 0 and the text in column 1. Both are stored
    // through the pointer references into the form's members, so each can be connected to the same
    // click handler.
    auto action = [&](const char* imageName, const char* labelName, Picture picture, const char* text,
                      ClickImage*& image, ClickImage*& label) {
        image = new ClickImage(imageName, Body);
        image->setFixedSize(40, 40);
        image->setPixmap(DrawPicture(picture, QSize(36, 36), QColor(60, 60, 60)));
        label = new ClickImage(labelName, Body);
        label->setText(text);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(image, row, 0, Qt::AlignRight);
        grid->addWidget(label, row++, 1);
    };
    action("Image6", "Label7", Picture::SaveFile, "Download the latest version of the program", UpdateImage,
           UpdateLabel);
    action("Image1", "Label1", Picture::Database, "Download settings", DownloadSettingsImage, DownloadSettingsLabel);
    action("Image2", "Label10", Picture::Apply, "Upload settings", UploadSettingsImage, UploadSettingsLabel);

    for (ClickImage* label : {ProgramFileLink, SystemVersionLink, ServerLabel, IpAddressLink})
        connect(label, &ClickImage::clicked, this, [] { ShowLog(); });
    connect(SettingsFileLink, &ClickImage::clicked, this, [] {
        FlushSettings();
        ShellOpen(IniFileName(), "", "");
    });
    for (ClickImage* item : {DownloadSettingsImage, DownloadSettingsLabel})
        connect(item, &ClickImage::clicked, this, [] { DownloadSettings(); });
    for (ClickImage* item : {UploadSettingsImage, UploadSettingsLabel})
        connect(item, &ClickImage::clicked, this, [] { UploadSettings(); });
    for (ClickImage* item : {UpdateImage, UpdateLabel})
        connect(item, &ClickImage::clicked, this, [this] { ProgramUpdateClick(); });
    connect(MakerImage, &ClickImage::clicked, this, [] { OpenWebPage(kMakerWebAddress); });
}

// Only a show made by the program (show or exec) refills the texts. A spontaneous one from the
// window system, such as restoring from a minimize, leaves them as they are.
void SystemInfoForm::showEvent(QShowEvent* event) {
    DialogForm::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void SystemInfoForm::FormShow() {
    HeaderLabel->setText("Dalmoset");
    VersionCaption->setText("Version:");
    VersionLabel->setText(kIniVersion);
    DateCaption->setText("Date:");
    DateLabel->setText(kVersionDate);
    UpdateCaption->setText("Update No .:");
    BuildLabel->setText(kIniBuild);
    ProgramFileCaption->setText("Program File:");
    ProgramFileLink->setText(QString::fromStdString(ProgramFilePath()));
    SettingsFileLink->setText(QString::fromStdString(IniFileName()));
    SystemVersionLink->setText(QString::fromStdString(SystemVersionText()));
    ServerCaption->setText("SQL server:");
    ServerLabel->setText(QString::fromStdString(Work().ServerHost + "  Database: " + CurrentCompanyDatabase()));
    IpAddressLink->setText(QString::fromStdString(LocalIPAddress()));
}

void SystemInfoForm::ProgramUpdateClick() {
    FlushSettings();
    // Settings are flushed first, since a successful update ends the program at the end of this
    // method.
    if (!UpdateUpdater(true)) {
        // Ending the program without an updater to replace it would only leave the user without
        // either; the download has already said what went wrong.
        WriteLog("ERROR: program update: no updater at " + UpdaterProgramPath());
        CurrentDialogs().ShowMessage(
            "Dalmoset",
            "The program could not be updated: the updater program " + UpdaterProgramPath() + " is not available.",
            MessageKind::Error);
        return;
    }
    // Only an updater that really started may take over: otherwise the user would be left with
    // neither the old program nor a new one.
    Hooks().SetBusyCursor(true);
    const bool started = Hooks().ShellOpen(UpdaterProgramPath(), "", "");
    Hooks().SetBusyCursor(false);
    if (!started) {
        WriteLog("ERROR: program update: the updater " + UpdaterProgramPath() + " did not start");
        CurrentDialogs().ShowMessage(
            "Dalmoset",
            "The program could not be updated: the updater program " + UpdaterProgramPath() + " could not be started.",
            MessageKind::Error);
        return;
    }
    // The aborting flag is set before the window closes. Quit is then requested through a queued
    // call, which the event loop delivers after this click handler has returned.
    SetAborting(true);
    close();
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// A null owner falls back to the active window, which may itself be null. The form lives on the
// stack, so it is destroyed when exec returns.
void ShowSystemInformation(QWidget* owner) {
    if (!owner) owner = QApplication::activeWindow();
    SystemInfoForm form(owner);
    form.setWindowModality(Qt::WindowModal);
    form.exec();
}

}  // namespace dalmoset
